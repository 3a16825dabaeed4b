#pragma once

#include "session/HookEvent.h"
#include "session/SessionRecord.h"

// The session state machine: the one place where an agent's hook event changes a session record.
// Pure and stateless; the relay runs it under the record's file lock.
namespace tobrisk::EventReducer {

// Folds the event into the record (cwd, lastEvent, updatedAt, state, stateSince, title,
// turnStartedAt, tool and summary only). True when the event belongs to the session's life; false
// when it means nothing for the record, and the caller must then discard the (already touched)
// record. stateSince moves only on a real change of state.
bool apply(const HookEvent& event, SessionRecord& record, double now);

}  // namespace tobrisk::EventReducer
