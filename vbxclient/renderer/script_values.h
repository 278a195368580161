// Script values to process-message lists and back, and the page callbacks that hear a
// renderer's messages. Used on RENDERER only.
#pragma once

#include <map>

#include "embed/api/script.h"
#include "embed/api/values.h"

// A page function registered for messages, with the context it runs in.
struct PageCallback {
  embed::RefPtr<embed::ScriptContext> context;
  embed::RefPtr<embed::ScriptValue> function;
};

// Drops the callbacks of the map (any key to PageCallback) that were registered in the context.
template <typename Map>
void EraseContextCallbacks(Map& callbacks, const embed::RefPtr<embed::ScriptContext>& context) {
  std::erase_if(callbacks,
                [&](const auto& entry) { return entry.second.context && entry.second.context->IsSame(context); });
}

// Fills target from the array: arrays, strings, booleans, integers and numbers keep their kind,
// every other element becomes null. An empty array leaves target unchanged. False, target
// unchanged, when the array is past a message's bounds (ScriptValue::GetListValue).
bool ListFromV8Array(embed::RefPtr<embed::ScriptValue> source, embed::RefPtr<embed::ListValue> target);
// Calls fn in context with no receiver and the two callback arguments: the message name and
// an array of the message's arguments. The function's result; null when it threw.
embed::RefPtr<embed::ScriptValue> CallPageCallback(embed::RefPtr<embed::ScriptContext> context,
                                                   embed::RefPtr<embed::ScriptValue> fn,
                                                   const embed::ProcessMessage& message);
