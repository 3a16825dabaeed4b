#include "monitors/DiffView.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QWindow>
#include <algorithm>

#include "app/L10n.h"
#include "settings/views/Palette.h"
#include "island/views/PixelText.h"

namespace tobrisk {
namespace {

const QString minus = QStringLiteral("\u2212");

QColor white(double opacity) { return QColor::fromRgbF(1, 1, 1, opacity); }

QFont systemFont(int pixels, QFont::Weight weight = QFont::Normal) {
  QFont font;
  font.setPixelSize(pixels);
  font.setWeight(weight);
  return font;
}

QFont monospaced(int pixels, QFont::Weight weight = QFont::Normal) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPixelSize(pixels);
  font.setWeight(weight);
  return font;
}

QString qstr(const std::string& value) { return QString::fromStdString(value); }

// A single line of plain text, cut to its width with an ellipsis where the mode says.
class Label : public QWidget {
 public:
  Label(QFont font, QColor colour, Qt::TextElideMode mode, QWidget* parent)
      : QWidget(parent), colour_(std::move(colour)), mode_(mode) {
    setFont(std::move(font));
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  }
  void setText(QString value) {
    if (value == text_) return;
    text_ = std::move(value);
    setAccessibleName(text_);
    update();
  }
  const QString& text() const { return text_; }
  QSize sizeHint() const override {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text_), metrics.height()};
  }
  QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setPen(colour_);
    const QFontMetrics metrics(font());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(text_, mode_, width()));
  }

 private:
  QString text_;
  QColor colour_;
  Qt::TextElideMode mode_;
};

// A filled strip: the dividers and the columns' backgrounds.
class Fill : public QWidget {
 public:
  Fill(QColor colour, QWidget* parent) : QWidget(parent), colour_(std::move(colour)) {}

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), colour_); }

 private:
  QColor colour_;
};

QScrollArea* scrollArea(QWidget* content, QWidget* parent) {
  auto* area = new QScrollArea(parent);
  area->setFrameShape(QFrame::NoFrame);
  area->setWidgetResizable(true);
  area->setWidget(content);
  area->viewport()->setAutoFillBackground(false);
  content->setAutoFillBackground(false);
  return area;
}

constexpr int filePaddingX = 8;
constexpr int filePaddingY = 5;

}  // namespace

class DiffLabel final : public Label {
  using Label::Label;
};

// File rows.

DiffFileRow::DiffFileRow(DiffModel& model, FileChange file, QWidget* parent)
    : QAbstractButton(parent), model_(model), file_(std::move(file)) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setAccessibleName(qstr(file_.path));
  connect(this, &QAbstractButton::clicked, this, [this] { model_.select(file_.path); });
}

QSize DiffFileRow::sizeHint() const {
  const QFontMetrics name(systemFont(12, QFont::Medium));
  int rowHeight = name.height();
  if (!DiffPaths::folder(file_.path).empty())
    rowHeight += 1 + QFontMetrics(systemFont(10)).height();
  return {DiffView::fileColumnWidth - 16, rowHeight + 2 * filePaddingY};
}

void DiffFileRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (isSelectedFile()) {
    QPainterPath fill;
    fill.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(fill, Palette::selected());
  }
  const QRect inner = rect().adjusted(filePaddingX, filePaddingY, -filePaddingX, -filePaddingY);

  // The counts on the right, then the name and folder in what is left.
  int countsWidth = 0;
  if (file_.isBinary) {
    const QFont font = systemFont(10);
    const QString label = qstr(tobrisk::tr("binary"));
    countsWidth = QFontMetrics(font).horizontalAdvance(label);
    painter.setFont(font);
    painter.setPen(white(0.5));
    painter.drawText(inner, Qt::AlignRight | Qt::AlignVCenter, label);
  } else {
    const QFont font = monospaced(11);
    const QFontMetrics metrics(font);
    const QString added = "+" + QString::number(file_.added);
    const QString removed = " " + minus + QString::number(file_.removed);
    const int removedWidth = metrics.horizontalAdvance(removed);
    countsWidth = metrics.horizontalAdvance(added) + removedWidth;
    painter.setFont(font);
    painter.setPen(Palette::danger());
    painter.drawText(inner, Qt::AlignRight | Qt::AlignVCenter, removed);
    painter.setPen(Palette::switchOn());
    painter.drawText(inner.adjusted(0, 0, -removedWidth, 0), Qt::AlignRight | Qt::AlignVCenter,
                     added);
  }
  const int textWidth = std::max(0, inner.width() - countsWidth - 4);

  const QFont nameFont = systemFont(12, QFont::Medium);
  const QFontMetrics nameMetrics(nameFont);
  const std::string folder = DiffPaths::folder(file_.path);
  const QFont folderFont = systemFont(10);
  const QFontMetrics folderMetrics(folderFont);
  const int block = nameMetrics.height() + (folder.empty() ? 0 : 1 + folderMetrics.height());
  int top = inner.top() + (inner.height() - block) / 2;
  painter.setFont(nameFont);
  painter.setPen(Qt::white);
  painter.drawText(
      QRect(inner.left(), top, textWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
      nameMetrics.elidedText(qstr(DiffPaths::fileName(file_.path)), Qt::ElideMiddle, textWidth));
  if (!folder.empty()) {
    top += nameMetrics.height() + 1;
    painter.setFont(folderFont);
    painter.setPen(white(0.45));
    painter.drawText(QRect(inner.left(), top, textWidth, folderMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     folderMetrics.elidedText(qstr(folder), Qt::ElideMiddle, textWidth));
  }
}

// Diff lines.

DiffLinesView::DiffLinesView(QWidget* parent) : QWidget(parent) {
  setFont(monospaced(12));
  setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
}

void DiffLinesView::setLines(const std::vector<DiffLine>& lines) {
  lines_ = lines;
  texts_.clear();
  texts_.reserve(lines_.size());
  textWidth_ = 0;
  const QFontMetrics metrics(font());
  for (const DiffLine& line : lines_) {
    // An empty line still takes a row of normal height.
    texts_.push_back(line.text.empty() ? QStringLiteral(" ") : qstr(line.text));
    textWidth_ = std::max(textWidth_, metrics.horizontalAdvance(texts_.back()));
  }
  updateGeometry();
  update();
}

int DiffLinesView::rowHeight() const { return QFontMetrics(font()).height() + 2; }

QRect DiffLinesView::rowRect(int row) const {
  return {0, verticalPadding + row * rowHeight(), width(), rowHeight()};
}

QSize DiffLinesView::sizeHint() const {
  return {2 * numberWidth + markerWidth + textWidth_,
          2 * verticalPadding + rowCount() * rowHeight()};
}

QColor DiffLinesView::background(DiffLine::Kind kind) {
  switch (kind) {
    case DiffLine::Kind::hunk:
      return QColor::fromRgbF(0.3, 0.45, 0.75, 0.14);
    case DiffLine::Kind::added: {
      QColor colour = Palette::switchOn();
      colour.setAlphaF(0.14);
      return colour;
    }
    case DiffLine::Kind::removed: {
      QColor colour = Palette::danger();
      colour.setAlphaF(0.18);
      return colour;
    }
    case DiffLine::Kind::context:
    case DiffLine::Kind::note:
      break;
  }
  return Qt::transparent;
}

QColor DiffLinesView::textColour(DiffLine::Kind kind) {
  switch (kind) {
    case DiffLine::Kind::note:
      return white(0.5);
    case DiffLine::Kind::hunk:
      return QColor::fromRgbF(0.55, 0.7, 0.95);
    case DiffLine::Kind::added:
    case DiffLine::Kind::removed:
    case DiffLine::Kind::context:
      break;
  }
  return white(0.9);
}

void DiffLinesView::paintEvent(QPaintEvent* event) {
  if (lines_.empty()) return;
  QPainter painter(this);
  const int height = rowHeight();
  const QRect exposed = event->rect();
  const int first = std::max(0, (exposed.top() - verticalPadding) / height);
  const int last = std::min(rowCount() - 1, (exposed.bottom() - verticalPadding) / height);
  const QColor numbers = white(0.3);
  for (int row = first; row <= last; ++row) {
    const DiffLine& line = lines_[static_cast<std::size_t>(row)];
    const QRect frame = rowRect(row);
    const QColor fill = background(line.kind);
    if (fill.alpha() > 0) painter.fillRect(frame, fill);
    const QRect inner = frame.adjusted(0, 1, 0, -1);
    int x = 0;
    painter.setPen(numbers);
    for (const auto& number : {line.oldNumber, line.newNumber}) {
      if (number)
        painter.drawText(QRect(x, inner.top(), numberWidth, inner.height()),
                         Qt::AlignRight | Qt::AlignVCenter, QString::number(*number));
      x += numberWidth;
    }
    const QString marker = line.kind == DiffLine::Kind::added     ? QStringLiteral("+")
                           : line.kind == DiffLine::Kind::removed ? minus
                                                                  : QString();
    if (!marker.isEmpty()) {
      painter.setPen(line.kind == DiffLine::Kind::added ? Palette::switchOn() : Palette::danger());
      painter.drawText(QRect(x, inner.top(), markerWidth, inner.height()), Qt::AlignCenter, marker);
    }
    x += markerWidth;
    painter.setPen(textColour(line.kind));
    painter.drawText(QRect(x, inner.top(), std::max(textWidth_, width() - x), inner.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip,
                     texts_[static_cast<std::size_t>(row)]);
  }
}

void DiffLinesView::mousePressEvent(QMouseEvent* event) { event->accept(); }

// The window.

DiffView::DiffView(std::unique_ptr<DiffModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
  setWindowTitle(windowTitleFor(model_->set()));
  setMinimumSize(minimumWidth, minimumHeight);
  resize(initialWidth, initialHeight);
  // Dark controls (scroll bars) to match the window.
  QPalette dark = palette();
  dark.setColor(QPalette::Window, Palette::window());
  dark.setColor(QPalette::Base, Palette::window());
  dark.setColor(QPalette::WindowText, Qt::white);
  dark.setColor(QPalette::Text, Qt::white);
  dark.setColor(QPalette::Button, Palette::sidebar());
  dark.setColor(QPalette::ButtonText, Qt::white);
  setPalette(dark);

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);

  auto* files = new Fill(Palette::sidebar(), this);
  files->setFixedWidth(fileColumnWidth);
  auto* filesColumn = new QVBoxLayout(files);
  filesColumn->setContentsMargins(0, 0, 0, 0);
  filesColumn->setSpacing(0);
  auto* header = new QVBoxLayout;
  header->setContentsMargins(14, 38, 14, 12);
  header->setSpacing(2);
  auto* repo =
      new Label(PixelTitle::font(PixelTitle::available()), Qt::white, Qt::ElideRight, files);
  repo->setText(qstr(DiffPaths::fileName(model_->set().repo)));
  auto* title = new Label(systemFont(11), white(0.55), Qt::ElideRight, files);
  title->setText(qstr(model_->title()));
  header->addWidget(repo);
  header->addWidget(title);
  filesColumn->addLayout(header);
  auto* list = new QWidget;
  auto* listColumn = new QVBoxLayout(list);
  listColumn->setContentsMargins(8, 0, 8, 12);
  listColumn->setSpacing(2);
  for (const FileChange& file : model_->set().files) {
    auto* fileRow = new DiffFileRow(*model_, file, list);
    fileRows_.push_back(fileRow);
    listColumn->addWidget(fileRow);
  }
  listColumn->addStretch(1);
  auto* listArea = scrollArea(list, files);
  listArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  filesColumn->addWidget(listArea, 1);
  row->addWidget(files);

  auto* divider = new Fill(Palette::hairline(), this);
  divider->setFixedWidth(1);
  row->addWidget(divider);

  auto* diff = new QWidget(this);
  auto* diffColumn = new QVBoxLayout(diff);
  diffColumn->setContentsMargins(0, 0, 0, 0);
  diffColumn->setSpacing(0);
  auto* diffHeader = new QHBoxLayout;
  diffHeader->setContentsMargins(16, 38, 16, 10);
  auto* selected = new DiffLabel(monospaced(12, QFont::DemiBold), Qt::white, Qt::ElideMiddle, diff);
  selectedLabel_ = selected;
  diffHeader->addWidget(selected, 1);
  diffColumn->addLayout(diffHeader);
  auto* rule = new Fill(Palette::hairline(), diff);
  rule->setFixedHeight(1);
  diffColumn->addWidget(rule);
  lines_ = new DiffLinesView(nullptr);
  linesArea_ = scrollArea(lines_, diff);
  diffColumn->addWidget(linesArea_, 1);
  row->addWidget(diff, 1);

  model_->onChange = [this] { refresh(); };
  refresh();
}

DiffView::~DiffView() { model_->onChange = nullptr; }

QString DiffView::windowTitleFor(const ChangeSet& set) {
  return QStringLiteral("Tobrisk · ") + qstr(DiffPaths::fileName(set.repo));
}

void DiffView::refresh() {
  selectedLabel_->setText(qstr(model_->selected()));
  for (DiffFileRow* fileRow : fileRows_) fileRow->update();
  lines_->setLines(model_->lines());
  // The scroll area sizes its content only when asked: a longer diff needs a taller view.
  QEvent relayout(QEvent::LayoutRequest);
  QCoreApplication::sendEvent(linesArea_, &relayout);
}

void DiffView::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), Palette::window()); }

void DiffView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && windowHandle() != nullptr) {
    windowHandle()->startSystemMove();
    event->accept();
    return;
  }
  QWidget::mousePressEvent(event);
}

}  // namespace tobrisk
