#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "foundation/OrderedJSON.h"

// The questions an agent's question tool asks, shared by the hook event, the approval messages and
// the decision output. Header only, so every user gets them without a link-order dependency.
namespace tobrisk {

// One offered answer of a Question.
struct QuestionOption {
  std::string label;        // the answer as the agent will receive it
  std::string description;  // shown under the label; may be empty

  bool operator==(const QuestionOption&) const = default;

  // {"description": ..., "label": ...}: both keys always written.
  JSONValue toJSON() const {
    return JSONValue::object(
        {{"label", JSONValue::string(label)}, {"description", JSONValue::string(description)}});
  }
  // Strict reading of the wire form: both keys required, both strings.
  static std::optional<QuestionOption> fromJSON(const JSONValue& value) {
    const JSONValue* l = value["label"];
    const JSONValue* d = value["description"];
    if (l == nullptr || d == nullptr || !l->isString() || !d->isString()) return std::nullopt;
    return QuestionOption{*l->stringPointer(), *d->stringPointer()};
  }
};

// One question an agent asks.
struct Question {
  std::string question;
  std::string header;  // may be empty
  std::vector<QuestionOption> options;
  bool multiSelect = false;

  static constexpr std::size_t maxQuestions = 4;
  static constexpr std::size_t maxOptions = 6;

  bool operator==(const Question&) const = default;

  // All four keys always written, options in order.
  JSONValue toJSON() const {
    JSONValue::Array list;
    list.reserve(options.size());
    for (const QuestionOption& o : options) list.push_back(o.toJSON());
    return JSONValue::object({{"question", JSONValue::string(question)},
                              {"header", JSONValue::string(header)},
                              {"options", JSONValue::array(std::move(list))},
                              {"multiSelect", JSONValue::boolean(multiSelect)}});
  }

  // Strict reading of the wire form (approval messages): every key required with its type.
  static std::optional<Question> fromJSON(const JSONValue& value) {
    const JSONValue* q = value["question"];
    const JSONValue* h = value["header"];
    const JSONValue* o = value["options"];
    const JSONValue* m = value["multiSelect"];
    if (q == nullptr || h == nullptr || o == nullptr || m == nullptr) return std::nullopt;
    if (!q->isString() || !h->isString() || !o->isArray() || !m->isBool()) return std::nullopt;
    Question result{*q->stringPointer(), *h->stringPointer(), {}, *m->boolValue()};
    for (const JSONValue& element : *o->arrayValue()) {
      std::optional<QuestionOption> option = QuestionOption::fromJSON(element);
      if (!option) return std::nullopt;
      result.options.push_back(std::move(*option));
    }
    return result;
  }

  // Tolerant reader of an agent's raw "questions" value: 1 to 4 questions, each with a non-empty
  // "question" and 1 to 6 options with non-empty labels; header, description and multiSelect
  // default when missing or mistyped. Any failure gives nothing, never a partial list.
  static std::optional<std::vector<Question>> parse(const JSONValue* value) {
    if (value == nullptr || !value->isArray()) return std::nullopt;
    const JSONValue::Array& items = *value->arrayValue();
    if (items.empty() || items.size() > maxQuestions) return std::nullopt;
    std::vector<Question> result;
    result.reserve(items.size());
    for (const JSONValue& item : items) {
      const JSONValue::Object* members = item.objectValue();
      if (members == nullptr || members->empty()) return std::nullopt;
      const JSONValue* text = item["question"];
      if (text == nullptr || !text->isString() || text->stringPointer()->empty()) {
        return std::nullopt;
      }
      const JSONValue* optionList = item["options"];
      if (optionList == nullptr || !optionList->isArray()) return std::nullopt;
      const JSONValue::Array& rawOptions = *optionList->arrayValue();
      if (rawOptions.empty() || rawOptions.size() > maxOptions) return std::nullopt;
      Question question{*text->stringPointer(), {}, {}, false};
      for (const JSONValue& rawOption : rawOptions) {
        if (!rawOption.isObject()) return std::nullopt;
        const JSONValue* label = rawOption["label"];
        if (label == nullptr || !label->isString() || label->stringPointer()->empty()) {
          return std::nullopt;
        }
        const JSONValue* description = rawOption["description"];
        question.options.push_back(
            {*label->stringPointer(), description != nullptr && description->isString()
                                          ? *description->stringPointer()
                                          : std::string()});
      }
      if (const JSONValue* header = item["header"]; header != nullptr && header->isString()) {
        question.header = *header->stringPointer();
      }
      if (const JSONValue* multi = item["multiSelect"]; multi != nullptr && multi->isBool()) {
        question.multiSelect = *multi->boolValue();
      }
      result.push_back(std::move(question));
    }
    return result;
  }
};

}  // namespace tobrisk
