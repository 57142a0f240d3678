/*
 * Applies one demo command to the DecodeContext, choosing the handler by the command's kind. Send
 * tables install serializers, class info replaces the network class table, packets go on to
 * decode_packet_messages, and full packets first update the string tables and then pass on their
 * packet. The handlers for unbounded lists share one order: count with the census functions, check
 * the limit, and only then decode and store. Errors come back as PlaybackError through
 * playback_fail.
 */
#include "demo/parser/playback/command_dispatch.h"

#include <fmt/format.h>

#include <bit>
#include <unordered_map>

#include "demo/entity/entities.h"
#include "demo/entity/field_decoder.h"
#include "demo/entity/serializer_bindings.h"
#include "demo/entity/string_tables.h"
#include "demo/io/bitreader.h"
#include "demo/messages/demo_messages.h"
#include "demo/parser/playback/body_census.h"
#include "demo/parser/playback/packet_dispatch.h"

namespace vv::demo {

namespace {

constexpr std::string_view kEntityIndexSymbol = "CEntityIndex";

// Built on the first call and shared by every later one.
const SerializerOptions& playback_serializer_options() {
  static const SerializerOptions options = builtin_serializer_options();
  return options;
}

// The serializers are wrapped twice: the body is a message whose data field holds a varint
// followed by the flattened serializer message.
PlaybackExpected<void> apply_send_tables(std::span<const uint8_t> body, DecodeContext& context) {
  auto tables = decode_send_tables(body);
  if (!tables) return playback_fail(std::move(tables.error()));
  const std::span<const uint8_t> data = tables->data.value_or(std::span<const uint8_t>());
  ByteCursor cursor(data.data(), data.size());
  if (auto prefix = read_varint_u64(cursor); !prefix) return playback_fail(std::move(prefix.error()));
  // Only the length of the prefix is used, not its value. A prefix of AC 02 takes two bytes, so
  // the message starts at offset 2.
  const std::span<const uint8_t> rest = data.subspan(cursor.pos);

  // Count the lists first so their limits are checked before they are stored.
  auto counts = count_flattened_serializer(rest);
  if (!counts) return playback_fail(std::move(counts.error()));
  const DecodeLimits& l = context.limits;
  if (auto s = check_limit(counts->serializers, l.max_serializers, "flattened serializers"); !s)
    return playback_fail(std::move(s.error()));
  if (auto s = check_limit(counts->fields, l.max_serializer_fields, "flattened serializer fields"); !s)
    return playback_fail(std::move(s.error()));
  if (auto s = check_limit(counts->symbols, l.max_serializer_symbols, "flattened serializer symbols"); !s)
    return playback_fail(std::move(s.error()));

  auto message = decode_flattened_serializer(rest);
  if (!message) return playback_fail(std::move(message.error()));
  // Renaming the symbol in place keeps every list position, so fields that refer to symbols by
  // index now find int32 as their type. It has to happen before install_serializers reads the
  // message. The views stay valid because a string literal lives for the whole program.
  for (std::string_view& sym : message->symbols)
    if (sym == kEntityIndexSymbol) sym = "int32";
  if (auto s = install_serializers(context, *message, playback_serializer_options()); !s)
    return playback_fail(std::move(s.error()));
  return {};
}

// Works in two passes: the first checks every class, the second builds the new tables in locals.
// The state is assigned only after both, so a rejected body leaves the previous class table as it
// was.
PlaybackExpected<void> install_class_info(std::span<const uint8_t> body, DecodeContext& context) {
  auto count = count_class_info_classes(body);
  if (!count) return playback_fail(std::move(count.error()));
  if (auto s = check_limit(*count, context.limits.max_network_classes, "network classes"); !s)
    return playback_fail(std::move(s.error()));
  auto info = decode_class_info(body);
  if (!info) return playback_fail(std::move(info.error()));
  const std::vector<ClassT>& in = info->classes;

  std::unordered_map<int32_t, size_t> index_of_id;
  std::unordered_map<std::string_view, int32_t> id_of_name;
  index_of_id.reserve(in.size());
  id_of_name.reserve(in.size());
  // Stays at -1 when the list is empty, which later gives an empty class_index.
  int32_t highest = -1;
  for (size_t i = 0; i < in.size(); ++i) {
    const int32_t c = in[i].class_id.value_or(0);
    // Tested before the cast below, which would turn -1 into a huge unsigned number and report it
    // as a limit error.
    if (c < 0) return playback_fail(DemoError::parse(fmt::format("negative network class ID {}", c)));
    // The ID needs its own limit besides the class count, because class_index is sized by the
    // highest ID: a single class with ID 5000 needs 5001 slots.
    if (auto s = check_limit(uint64_t(c), context.limits.max_network_class_id, "network class ID"); !s)
      return playback_fail(std::move(s.error()));
    // A missing class_id counts as 0, so two classes without one collide here. The map keeps the
    // first position for the error text.
    if (auto [it, fresh] = index_of_id.try_emplace(c, i); !fresh)
      return playback_fail(
          DemoError::parse(fmt::format("duplicate network class ID {} at indices {} and {}", c, it->second, i)));
    const std::string_view name = in[i].network_name.value_or(std::string_view());
    // Names must be unique too, and a missing name counts as empty. The keys are views, so this
    // map must not outlive the body.
    if (auto [it, fresh] = id_of_name.try_emplace(name, c); !fresh)
      return playback_fail(
          DemoError::parse(fmt::format("duplicate network class name '{}' for IDs {} and {}", name, it->second, c)));
    highest = std::max(highest, c);
  }

  EntityState& state = context.entity_state;
  std::vector<NetworkClass> classes;
  classes.reserve(in.size());
  // Maps class ID to position in classes. IDs 0, 2 and 5 give six slots, with 1, 3 and 4 left
  // empty. Widening to size_t before adding 1 avoids signed overflow.
  std::vector<std::optional<uint32_t>> class_index(highest < 0 ? 0 : size_t(highest) + 1);
  decltype(EntityState::class_ids_by_name) ids_by_name;
  ids_by_name.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    NetworkClass nc;
    nc.table_name = std::string(in[i].table_name.value_or(std::string_view()));
    nc.network_name = std::make_shared<const std::string>(in[i].network_name.value_or(std::string_view()));
    nc.class_id = in[i].class_id.value_or(0);
    class_index[size_t(nc.class_id)] = static_cast<uint32_t>(i);
    ids_by_name.emplace(*nc.network_name, nc.class_id);
    classes.push_back(std::move(nc));
  }
  state.classes = std::move(classes);
  state.class_index = std::move(class_index);
  state.class_ids_by_name = std::move(ids_by_name);
  // Each install makes a new token, so a holder of an earlier one can tell by comparing pointers
  // that the class table was replaced.
  state.class_table_identity = std::make_shared<const ClassTableToken>();
  // The width follows the highest ID, not the number of classes: for IDs 0, 2 and 5 the argument
  // is 5.
  state.class_id_bits = class_id_bit_count(highest);
  state.class_info_installed = true;
  refresh_instance_baselines(state.string_tables);
  return {};
}

// One snapshot table applied onto the state's table of the same name.
void apply_snapshot_table(StringTables& tables, const TableT& snapshot) {
  // The first table with this name is used; a snapshot of a table the state does not have is
  // ignored.
  const std::string_view name = snapshot.table_name.value_or(std::string_view());
  StringTable* table = nullptr;
  for (StringTable& t : tables.tables)
    if (t.name == name) {
      table = &t;
      break;
    }
  if (!table) return;
  // Items match entries by position, not by key. With three entries and five items, items 0 to 2
  // update values and items 3 and 4 are appended; as i rises by one each time, an appended entry
  // lands at index i. Entries beyond the snapshot's end are kept.
  for (size_t i = 0; i < snapshot.items.size(); ++i) {
    const ItemsT& item = snapshot.items[i];
    std::optional<std::string> key;
    std::optional<std::vector<uint8_t>> value;
    if (item.str) key.emplace(*item.str);
    if (item.data) value.emplace(item.data->begin(), item.data->end());
    // Recorded before the moves below take the contents of key and value. An item without data is
    // recorded too, even if it then changes nothing.
    if (table->record_changes) record_string_table_change(*table, i, 1, key, value);
    if (i < table->entries.size()) {
      // Without data the existing value stays and the index is not marked as changed. An update
      // never touches the existing key.
      if (!value) continue;
      table->entries[i].value = std::move(value);
      table->changed_indices.push_back(i);
    } else {
      table->entries.push_back(StringTableEntry{std::move(key), std::move(value)});
      table->changed_indices.push_back(i);
    }
  }
}

PlaybackExpected<void> apply_full_packet(MessageFilter& filter, std::span<const uint8_t> body, int32_t tick,
                                         DecodeContext& context) {
  // The whole body is validated first; tables are then decoded and applied one at a time.
  auto census = census_full_packet(body);
  if (!census) return playback_fail(std::move(census.error()));
  if (census->has_string_table) {
    // The walk's callback can only return a bool, and stopping it counts as success, so the error
    // is carried out through this variable and checked separately after the walk.
    std::optional<PlaybackError> failure;
    auto walked = walk_snapshot_tables(body, [&](std::span<const uint8_t> bytes) {
      auto items = count_snapshot_table_items(bytes);
      if (!items) {
        failure.emplace(std::move(items.error()));
        return false;
      }
      if (auto s = check_limit(*items, context.limits.max_string_table_entries, "full string-table entries"); !s) {
        failure.emplace(std::move(s.error()));
        return false;
      }
      auto table = decode_snapshot_table(bytes);
      if (!table) {
        failure.emplace(std::move(table.error()));
        return false;
      }
      apply_snapshot_table(context.entity_state.string_tables, *table);
      return true;
    });
    if (!walked) return playback_fail(std::move(walked.error()));
    // Tables applied before the failing one stay applied, and the baseline refresh below is not
    // reached.
    if (failure) return playback_fail(std::move(*failure));
    // Runs once after all tables and before the packet, whose messages are then decoded against
    // the updated tables.
    refresh_instance_baselines(context.entity_state.string_tables);
  }
  if (census->packet)
    return decode_packet_messages(filter, census->packet->data.value_or(std::span<const uint8_t>()), tick, context);
  return {};
}

}  // namespace

PlaybackExpected<void> apply_demo_command(MessageFilter& filter, uint32_t kind, int32_t tick,
                                          std::span<const uint8_t> body, DecodeContext& context) {
  switch (kind) {
    case DEM_SendTables:
      return apply_send_tables(body, context);
    case DEM_ClassInfo:
      return install_class_info(body, context);
    case DEM_Packet:
    case DEM_SignonPacket: {
      auto packet = decode_demo_packet(body);
      if (!packet) return playback_fail(std::move(packet.error()));
      return decode_packet_messages(filter, packet->data.value_or(std::span<const uint8_t>()), tick, context);
    }
    case DEM_FullPacket:
      return apply_full_packet(filter, body, tick, context);
    // Other kinds change nothing here and count as success.
    default:
      return {};
  }
}

PlaybackExpected<void> apply_demo_command(MessageFilter& filter, const DemoCommand& command,
                                          std::span<const uint8_t> body, DecodeContext& context) {
  return apply_demo_command(filter, command.kind, command.signed_tick(), body, context);
}

PlaybackExpected<void> apply_walked_command(MessageFilter& filter, CommandWalk& walk, const DemoCommand& command,
                                            std::span<const uint8_t> body, DecodeContext& context) {
  // The walk's framed messages are used only if the command and the context have the same inner
  // message limit. If the limits differ, or the walk has no framed packet, the command is applied
  // from its body.
  if (command.limits.max_inner_packet_message == context.limits.max_inner_packet_message)
    if (auto framed = walk.framed_packet()) return dispatch_framed_messages(filter, *framed, command.signed_tick(), context);
  return apply_demo_command(filter, command, body, context);
}

}  // namespace vv::demo
