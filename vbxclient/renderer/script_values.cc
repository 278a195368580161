/*
 * Moves a page array's entries into a message list, and runs a page callback on a message inside
 * the callback's own context.
 */
#include "vbxclient/renderer/script_values.h"

using embed::ListValue;
using embed::RefPtr;
using embed::ScriptValue;

bool ListFromV8Array(RefPtr<ScriptValue> source, RefPtr<ListValue> target) {
  RefPtr<ListValue> list = source->GetListValue();
  if (!list) return false;
  if (list->GetSize() > 0) target->mutable_entries() = std::move(list->mutable_entries());
  return true;
}

RefPtr<ScriptValue> CallPageCallback(RefPtr<embed::ScriptContext> context, RefPtr<ScriptValue> fn,
                                     const embed::ProcessMessage& message) {
  // Enter is tested last, so no early return leaves the context entered; the Exit below is its
  // only counterpart.
  if (!context || !fn || !context->IsValid() || !context->Enter()) return nullptr;
  RefPtr<ScriptValue> args = ScriptValue::CreateArrayFromList(*message.GetArgumentList());
  RefPtr<ScriptValue> result = fn->ExecuteFunction(nullptr, {ScriptValue::CreateString(message.GetName()), args});
  fn->ClearException();
  context->Exit();
  return result;
}
