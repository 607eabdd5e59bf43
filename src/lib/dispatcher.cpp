/*
 * Dispatches page calls to the four workspace commands. match_command recognizes the name, and
 * from_own_pages compares the caller's origin with the pages' asset origin. Each command reads its
 * arguments with read_string, runs the workspace function, and goes through answer, which turns
 * the Result into a resolve or a reject. Calls with any other name return false and stay
 * unanswered here.
 */
#include "lib/dispatcher.hpp"

#include "lib/invoke_args.hpp"

#include <array>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/url.hpp"
#include "workspace/reset_command.hpp"
#include "workspace/rollback.hpp"
#include "workspace/snapshots.hpp"

namespace velmora {

namespace {

// The four names differ in length: 22 to 25 bytes.
constexpr std::size_t SHORTEST_COMMAND = 22;
// Indexed by name length minus 22: list_snapshots_command (22), create_snapshot_command (23),
// reset_local_data_command (24) and rollback_snapshot_command (25). The order must follow those
// lengths.
constexpr std::array<std::string_view, 4> COMMANDS_BY_LENGTH = {
    LIST_SNAPSHOTS_COMMAND, CREATE_SNAPSHOT_COMMAND, RESET_LOCAL_DATA_COMMAND,
    ROLLBACK_SNAPSHOT_COMMAND};

// Resolves the call with the value, or rejects it with the error text.
template <class T, class ToJson>
void answer(platform::InvokeCall& call, Result<T> outcome, ToJson to_json) {
  // A failure rejects with its error text. For a void Result, to_json takes no argument.
  if (!outcome) {
    call.reject(std::move(outcome.error().text));
    return;
  }
  if constexpr (std::is_void_v<T>) {
    call.resolve(to_json());
  } else {
    call.resolve(to_json(std::move(*outcome)));
  }
}

void run_create(const platform::App& app, platform::InvokeCall& call) {
  auto note = read_string(call, CREATE_SNAPSHOT_COMMAND, "note", false);
  // The note is optional, so an absent or null note reaches the command as nullopt rather than a
  // refusal.
  if (note.refusal) return call.reject(*note.refusal);
  answer(call, create_snapshot_command(app, std::move(note.value)),
         [](std::string text) { return nlohmann::json(std::move(text)); });
}

void run_rollback(const platform::App& app, platform::InvokeCall& call) {
  // The hash is read before the confirmation, so a call missing both is refused about the hash.
  // Both keys are required, so when there is no refusal, each value is present.
  auto hash = read_string(call, ROLLBACK_SNAPSHOT_COMMAND, "hash", true);
  if (hash.refusal) return call.reject(*hash.refusal);
  auto confirmation = read_string(call, ROLLBACK_SNAPSHOT_COMMAND, "confirmation", true);
  if (confirmation.refusal) return call.reject(*confirmation.refusal);
  answer(call,
         rollback_snapshot_command(app, std::move(*hash.value), std::move(*confirmation.value)),
         [] { return nlohmann::json(nullptr); });
}

}  // namespace

std::optional<std::string_view> match_command(std::string_view name) {
  // A name of 21 bytes or fewer, or 26 or more, is turned away without any comparison. A name of
  // 24 bytes is compared only with reset_local_data_command.
  if (name.size() < SHORTEST_COMMAND || name.size() >= SHORTEST_COMMAND + COMMANDS_BY_LENGTH.size()) {
    return std::nullopt;
  }
  std::string_view candidate = COMMANDS_BY_LENGTH[name.size() - SHORTEST_COMMAND];
  if (name != candidate) return std::nullopt;
  return candidate;
}

bool from_own_pages(const platform::App& app, std::string_view caller_url) {
  auto caller = platform::parse_url(caller_url);
  // If either URL fails to parse, the caller counts as foreign.
  auto own = platform::parse_url(app.asset_origin());
  return caller && own && platform::same_origin(*caller, *own);
}

bool handle_invoke(platform::App app, platform::InvokeCall& call) {
  auto command = match_command(call.command);
  if (!command) return false;
  // The origin check comes before any argument is read, and it returns true because the call has
  // been answered with the rejection.
  if (!from_own_pages(app, call.caller_url)) {
    call.reject(fmt::format("command {} is not allowed from this page", *command));
    return true;
  }
  if (*command == LIST_SNAPSHOTS_COMMAND) {
    answer(call, list_snapshots_command(app),
           [](std::vector<SnapshotEntry> entries) {
             auto list = nlohmann::json::array();
             for (const auto& entry : entries) list.push_back(entry);
             return list;
           });
  } else if (*command == CREATE_SNAPSHOT_COMMAND) {
    run_create(app, call);
  } else if (*command == RESET_LOCAL_DATA_COMMAND) {
    answer(call, reset_local_data_command(app), [] { return nlohmann::json(nullptr); });
  } else {
    run_rollback(app, call);
  }
  return true;
}

}  // namespace velmora
