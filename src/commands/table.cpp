/*
 * Holds the list of commands with their arguments, finds a command by name and describes the list
 * as JSON. The table is built once, on first use, and the name index is built from it on the first
 * lookup; both then stay unchanged for the life of the process.
 */
#include "commands/table.h"

#include <unordered_map>

namespace kelvarine::commands {

// Never destroyed, like the table that points at it.
const StructSpec& kGenTypeSpec =
    *new const StructSpec{"GenTypeSpec", {{"type", ArgType::String, false}, {"count", ArgType::U64, false}}};

const std::vector<CommandSpec>& command_table() {
  // Never destroyed: commands may still run on detached workers while the process exits.
  static const auto& table = *new const std::vector<CommandSpec>({
#include "commands/command_specs.inc"
  });
  return table;
}

const CommandSpec* find_command(std::string_view name) {
  // Never destroyed, like the table it points into.
  static const auto& index = *[] {
    auto* m = new std::unordered_map<std::string_view, const CommandSpec*>();
    // The index stores pointers to the table's own elements, which stay valid because the vector
    // is const and never grows. If two entries shared a name, emplace would keep the first.
    for (const auto& spec : command_table()) m->emplace(spec.name, &spec);
    return m;
  }();
  // Turns away names outside 4 to 26 bytes before hashing. A new command with a shorter or longer
  // name would not be found until these bounds are widened.
  if (name.size() < 4 || name.size() > 26) return nullptr;
  auto it = index.find(name);
  return it == index.end() ? nullptr : it->second;
}

std::string_view arg_type_name(ArgType type) {
  switch (type) {
    case ArgType::String: return "string";
    case ArgType::I64: return "i64";
    case ArgType::U32: return "u32";
    case ArgType::U64: return "u64";
    case ArgType::F64: return "f64";
    case ArgType::Bool: return "bool";
    case ArgType::StringArray: return "string[]";
    case ArgType::Array: return "array";
    case ArgType::Object: return "object";
    case ArgType::StringMap: return "map<string,string>";
    case ArgType::StructArray: return "object[]";
    case ArgType::Any: return "any";
  }
  // Reached only by a value outside the enumerators, since each of them returns above.
  return "any";
}

Json command_table_json() {
  Json out = Json::array();
  for (const auto& spec : command_table()) {
    Json args = Json::array();
    for (const auto& a : spec.args) {
      // The fields of a nested `element` are not written out: a StructArray argument appears just
      // as "object[]".
      args.push_back({{"name", a.name}, {"type", arg_type_name(a.type)}, {"optional", a.optional}});
    }
    out.push_back({{"name", spec.name},
                   {"mode", spec.mode == Mode::Inline ? "inline" : "task"},
                   {"state", spec.takes_state},
                   {"args", args}});
  }
  return out;
}

}  // namespace kelvarine::commands
