/*
 * Implements argument lookup, risk classification and encoding for declared actions. risk_for
 * prefers a custom risk function, even over the destructive flag, and otherwise maps the flag to
 * Destructive or Safe. invoke runs the spec's encoder and then overwrites the result's operation
 * type with the declared one.
 */
#include "runtime/actions/action_declaration.h"

namespace kivo_actions {

std::optional<std::string> ActionArgs::text(const std::string& name) const {
  auto it = values.find(name);
  if (it == values.end()) return std::nullopt;
  return it->second;
}

ActionArgs ActionArgs::with_text(std::string name, std::string value) {
  ActionArgs args;
  args.values.emplace(std::move(name), std::move(value));
  return args;
}

ActionSpec& ActionSpec::destructive() {
  is_destructive = true;
  return *this;
}

RiskLevel ActionSpec::risk_for(const ActionArgs& args) const {
  if (risk) return risk(args);
  return is_destructive ? RiskLevel::Destructive : RiskLevel::Safe;
}

namespace resource {

EncodedAction enforce_operation_type(EncodedAction action, const ActionSpec& declared) {
  // Whatever type the encoder set is replaced, so the declaration alone decides the operation
  // type.
  action.operation_type = declared.operation_type;
  return action;
}

EncodedAction invoke(const ActionSpec& declared, const ActionArgs& args) {
  return enforce_operation_type(declared.encode(args), declared);
}

}  // namespace resource

const char* operation_type_name(OperationType type) {
  switch (type) {
    case OperationType::Document: return "document";
    case OperationType::Effect: return "effect";
    case OperationType::View: return "view";
  }
  // Reached only for a value outside the three enumerators, which then reads as "document".
  return "document";
}

}  // namespace kivo_actions
