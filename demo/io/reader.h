#pragma once
// A demo file as one read-only byte buffer, its 16-byte header, and the two readers that run
// before playback (file header and file info).
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "demo/errors/demo_error.h"
#include "demo/errors/playback_error.h"
#include "demo/io/bitreader.h"
#include "demo/io/byte_buffer.h"
#include "demo/messages/file_messages.h"
#include "src/platform/file_bytes.h"
#include "src/platform/file_window.h"

namespace vv::demo {

inline constexpr uint8_t kDemoMagic[8] = {'P', 'B', 'D', 'E', 'M', 'S', '2', 0};
inline constexpr size_t kDemoHeaderSize = 16;
inline constexpr uint32_t kCompressedFlag = 0x40;  // DEM_IsCompressed

enum DemoCommandKind : uint32_t {
  DEM_Stop = 0,
  DEM_FileHeader = 1,
  DEM_FileInfo = 2,
  DEM_SyncTick = 3,
  DEM_SendTables = 4,
  DEM_ClassInfo = 5,
  DEM_StringTables = 6,
  DEM_Packet = 7,
  DEM_SignonPacket = 8,
  DEM_FullPacket = 13,
};

struct PreparedPlayback;

// Once-only cell for the demo's prepared playback; filled under the mutex, read without it.
struct PreparedPlaybackSlot {
  std::mutex mutex;
  bool poisoned = false;  // a build was abandoned by an unexpected fault
  std::shared_ptr<const PreparedPlayback> owner;
  std::atomic<const PreparedPlayback*> ready{nullptr};  // read with acquire

  const PreparedPlayback* get() const { return ready.load(std::memory_order_acquire); }
};

// A demo file in private memory: read whole, or read piece by piece as its walks need it (a
// window; see platform::FileWindow). Its buffer address is its identity, so it is never copied
// or moved.
class DemoFileBytes {
 public:
  explicit DemoFileBytes(platform::FileBytes file) : file_(std::move(file)) {}
  explicit DemoFileBytes(std::unique_ptr<platform::FileWindow> window) : window_(std::move(window)) {}
  DemoFileBytes(const DemoFileBytes&) = delete;
  DemoFileBytes& operator=(const DemoFileBytes&) = delete;

  std::span<const uint8_t> bytes() const {
    auto b = window_ ? window_->bytes() : file_.bytes();
    return {reinterpret_cast<const uint8_t*>(b.data()), b.size()};
  }
  // The pieces to read before a range is touched, for a demo read as a window; else none.
  const platform::FileWindow* window() const { return window_.get(); }
  PreparedPlaybackSlot& prepared_slot() const { return slot_; }

 private:
  platform::FileBytes file_;
  std::unique_ptr<platform::FileWindow> window_;
  mutable PreparedPlaybackSlot slot_;
};

// Reads the file; one above `max_bytes` is refused before reading ("IO error: file larger than 2 GiB").
PlaybackExpected<std::unique_ptr<DemoFileBytes>> read_demo_file(const std::filesystem::path& path,
                                                                uint64_t max_bytes = kMaxDemoFileBytes);
// The same as a window: the bytes are read as the walks, readers and prepared playback below ask
// for them, and a walk's owner gives them back behind it (FileWindow::release_before). The
// errors of opening are read_demo_file's; a later failed read is the window's read_error.
PlaybackExpected<std::unique_ptr<DemoFileBytes>> read_demo_file_window(const std::filesystem::path& path,
                                                                       uint64_t max_bytes = kMaxDemoFileBytes);
// Makes [begin, end) of the demo readable when it is a window.
inline void need_demo_bytes(const platform::FileWindow* window, uint64_t begin, uint64_t end) {
  if (window) window->need(begin, end);
}

struct DemoHeader {
  std::optional<uint32_t> file_info_offset;
  std::optional<uint32_t> spawn_groups_offset;
};

DemoExpected<DemoHeader> parse_demo_header(std::span<const uint8_t> bytes);

// The most bytes a command header takes (three varints).
inline constexpr size_t kCommandHeaderRoom = 15;

// The three varints that open every command: kind (with the compression flag), tick, size.
struct CommandHeader {
  uint32_t kind = 0;  // compression flag removed
  bool compressed = false;
  uint32_t tick = 0;
  uint32_t size = 0;
};
// Errors: the varint reader's "unexpected end" when the cursor runs out.
DemoExpected<CommandHeader> read_command_header(ByteCursor& cursor);

// With a window, the bytes each reads are asked for first.
PlaybackExpected<CDemoFileHeader> read_demo_file_header(std::span<const uint8_t> bytes,
                                                        const platform::FileWindow* window = nullptr);
PlaybackExpected<CDemoFileInfo> read_demo_file_info(std::span<const uint8_t> bytes,
                                                    const platform::FileWindow* window = nullptr);

// Where a file cut short stops being what the game wrote; none for a whole file. The game writes
// the file info last: a download that stopped leaves the header's offset of it at or past the end
// of the bytes, or the command there running past it (the file's length is given); one that
// stopped in a file made at its full size leaves zeros from some byte to the end, over the file
// info or the header itself (the first of those zeros is given).
std::optional<uint64_t> demo_file_cut_at(std::span<const uint8_t> bytes, const platform::FileWindow* window = nullptr);
// The same for a file whose first bytes are not the demo magic: the first of the zeros that fill
// it to the end when only a start of the magic comes before them.
std::optional<uint64_t> zero_filled_magic_at(std::span<const uint8_t> bytes, const platform::FileWindow* window = nullptr);

// Takes `size` bytes from the cursor into `out`, decompressed when `compressed`; bounded by the
// default command-body limits.
PlaybackExpected<void> read_playback_command_body(ByteCursor& cursor, uint32_t size, bool compressed,
                                                  ByteBuffer& out);

}  // namespace vv::demo
