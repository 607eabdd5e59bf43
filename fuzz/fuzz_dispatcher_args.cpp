// A page call's arguments, as any JSON text (or raw bytes when it is not JSON): every key is read
// as a string unchanged, as nothing, or refused with a text that names the command and the key.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/dispatcher.hpp"
#include "lib/invoke_args.hpp"

namespace {

void check(const velmora::platform::InvokeCall& call, std::string_view command,
           std::string_view key, bool required) {
  const velmora::Argument argument = velmora::read_string(call, command, key, required);
  if (argument.value && argument.refusal) std::abort();
  if (argument.refusal) {
    if (argument.refusal->find(command) == std::string::npos) std::abort();
    if (argument.refusal->find(key) == std::string::npos) std::abort();
    return;
  }
  if (required && !argument.value) std::abort();
  const auto* object = std::get_if<nlohmann::json>(&call.args);
  if (object == nullptr || !object->is_object()) {
    if (argument.value) std::abort();
    return;
  }
  const auto found = object->find(key);
  if (argument.value) {
    if (found == object->end() || !found->is_string() || found->get<std::string>() != *argument.value) {
      std::abort();
    }
  } else if (found != object->end() && !found->is_null()) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velmora::platform::InvokeCall call;
  auto parsed = nlohmann::json::parse(data, data + size, nullptr, false);
  if (parsed.is_discarded()) {
    call.args = std::vector<std::uint8_t>(data, data + size);
  } else {
    call.args = std::move(parsed);
  }
  check(call, velmora::CREATE_SNAPSHOT_COMMAND, "note", false);
  check(call, velmora::ROLLBACK_SNAPSHOT_COMMAND, "hash", true);
  check(call, velmora::ROLLBACK_SNAPSHOT_COMMAND, "confirmation", true);
  return 0;
}
