#include "vbxclient/renderer/script_values.h"

using embed::ListValue;
using embed::RefPtr;
using embed::ScriptValue;
using embed::ValueType;

void ListFromV8Array(RefPtr<ScriptValue> source, RefPtr<ListValue> target) {
  const int n = source->GetArrayLength();
  if (n <= 0) return;
  target->SetSize(size_t(n));
  for (int i = 0; i < n; ++i) {
    RefPtr<ScriptValue> v = source->GetValue(i);
    const size_t at = size_t(i);
    if (!v) continue;
    if (v->IsArray()) {
      auto inner = ListValue::Create();
      ListFromV8Array(v, inner);
      target->SetList(at, inner);
    } else if (v->IsString()) {
      target->SetString(at, v->GetStringValue());
    } else if (v->IsBool()) {
      target->SetBool(at, v->GetBoolValue());
    } else if (v->IsInt()) {
      target->SetInt(at, v->GetIntValue());
    } else if (v->IsDouble()) {
      target->SetDouble(at, v->GetDoubleValue());
    }
  }
}

void V8ArrayFromList(RefPtr<ListValue> source, RefPtr<ScriptValue> target) {
  const size_t n = source->GetSize();
  for (size_t i = 0; i < n; ++i) {
    RefPtr<ScriptValue> v;
    switch (source->GetType(i)) {
      case ValueType::kBool: v = ScriptValue::CreateBool(source->GetBool(i)); break;
      case ValueType::kInt: v = ScriptValue::CreateInt(source->GetInt(i)); break;
      case ValueType::kDouble: v = ScriptValue::CreateDouble(source->GetDouble(i)); break;
      case ValueType::kString: v = ScriptValue::CreateString(source->GetString(i)); break;
      case ValueType::kList: {
        RefPtr<ListValue> inner = source->GetList(i);
        v = ScriptValue::CreateArray(int(inner->GetSize()));
        V8ArrayFromList(inner, v);
        break;
      }
      default: v = ScriptValue::CreateNull();
    }
    target->SetValue(int(i), v);
  }
}

RefPtr<ScriptValue> CallPageCallback(RefPtr<embed::ScriptContext> context, RefPtr<ScriptValue> fn,
                                     const embed::ProcessMessage& message) {
  if (!context || !fn || !context->IsValid() || !context->Enter()) return nullptr;
  RefPtr<ListValue> args = message.GetArgumentList();
  RefPtr<ScriptValue> array = ScriptValue::CreateArray(int(args->GetSize()));
  V8ArrayFromList(args, array);
  RefPtr<ScriptValue> result = fn->ExecuteFunction(nullptr, {ScriptValue::CreateString(message.GetName()), array});
  fn->ClearException();
  context->Exit();
  return result;
}
