#include "backend/service/method_registry.hpp"

#include <map>

namespace trelvik::backend {

namespace {
std::map<std::string, MethodSpec, std::less<>>& table() {
  static std::map<std::string, MethodSpec, std::less<>> methods;
  return methods;
}
}  // namespace

bool register_methods(std::initializer_list<MethodSpec> specs) {
  for (const auto& spec : specs) table().insert_or_assign(spec.name, spec);
  return true;
}

bool register_placeholder(const MethodSpec& spec) {
  MethodSpec copy = spec;
  copy.placeholder = true;
  table().insert({copy.name, copy});
  return true;
}

const MethodSpec* find_method(std::string_view name) {
  auto it = table().find(name);
  return it == table().end() ? nullptr : &it->second;
}

std::vector<std::string> registered_method_names() {
  std::vector<std::string> names;
  for (const auto& [name, spec] : table()) names.push_back(name);
  return names;
}

}  // namespace trelvik::backend
