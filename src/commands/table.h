#pragma once
#include <string_view>
#include <vector>

#include "support/json.h"

namespace kelvarine::commands {

enum class Mode { Inline, Task };

// The JSON shape an argument must have; each maps to the decoder's "expected …" wording.
// StructArray: an array of objects whose fields are declared by the argument's `element`.
// StringMap: an object whose member values are all texts.
enum class ArgType { String, I64, U32, U64, F64, Bool, StringArray, Array, Object, StringMap, StructArray, Any };

struct StructSpec;

struct ArgSpec {
  std::string_view name;  // camelCase key of the argument object
  ArgType type;
  bool optional;                        // may be missing or null
  const StructSpec* element = nullptr;  // StructArray only
};

// A nested argument object, decoded with the same rules and texts as the arguments themselves.
struct StructSpec {
  std::string_view name;  // named in the decoder's texts ("expected struct GenTypeSpec")
  std::vector<ArgSpec> fields;
};

// One element of `ai_generate_questions`'s `spec`: a type word and a count.
extern const StructSpec& kGenTypeSpec;

struct CommandSpec {
  std::string_view name;
  Mode mode;
  bool takes_state;
  std::vector<ArgSpec> args;
};

// The fixed command table, in dispatch order.
const std::vector<CommandSpec>& command_table();

// Exact, byte-for-byte lookup; nullptr when the name is not a command.
const CommandSpec* find_command(std::string_view name);

// The table as JSON (name, mode, state, args) for the front end's contract test.
Json command_table_json();

std::string_view arg_type_name(ArgType type);

}  // namespace kelvarine::commands
