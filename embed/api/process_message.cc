/*
 * Copies a message under the same name with a copy of its argument list.
 */
#include "embed/api/process_message.h"

namespace embed {

RefPtr<ProcessMessage> ProcessMessage::Copy() const {
  RefPtr<ProcessMessage> copy = Create(name_);
  copy->args_ = args_->Copy();
  return copy;
}

}  // namespace embed
