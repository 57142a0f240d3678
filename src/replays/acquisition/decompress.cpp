/*
 * Turns a compressed replay body into a finished demo file. decode_replay_stream sniffs the first
 * bytes, picks the zstd or bzip2 loop and pushes decoded pieces through Output, which enforces the
 * size cap; it knows nothing of files. write_downloaded_replay supplies the reader and the sink
 * over two descriptors and counts the bytes both ways. After decoding it flushes, closes, checks
 * the size and renames the temporary file into place, in that order. The sink's flag and errno
 * tell it whether a failure came from the folder or from the body.
 */
#include "src/replays/acquisition/decompress.h"

#include <bzlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "src/api/meta_payload.h"
#include "src/core/io_error.h"
#include "src/platform/temp_file.h"

namespace vv {
namespace {

constexpr size_t kChunk = 8192;
constexpr std::string_view kZstdMagic{"\x28\xB5\x2F\xFD", 4};

using DecodeResult = std::expected<uint64_t, ReplayDecodeError>;

DecodeResult fail_decode(std::string text) { return std::unexpected(ReplayDecodeError{false, std::move(text)}); }

// Hands a decoded piece on, holding the output to the cap.
struct Output {
  const ReplayOutputSink& write;
  uint64_t cap;
  uint64_t total = 0;

  Status put(const char* data, size_t n) {
    if (n == 0) return {};
    // total never passes cap, so the subtraction cannot wrap, while total + n could. With cap 10
    // and total 8, a piece of 3 is refused whole and nothing of it is written.
    if (n > cap - total) return fail(fmt::format("output larger than {} bytes", cap));
    total += n;
    return write(std::string_view(data, n));
  }
};

// Input pieces: the sniffed head first, then the reader.
struct Input {
  const ReplayBodyReader& read;
  std::array<char, kChunk> buf{};
  size_t len = 0;
  bool ended = false;

  // Overwrites the buffer, so the decoder must have consumed the previous piece before this is
  // called.
  Status next() {
    auto got = read(std::span<char>(buf.data(), buf.size()));
    if (!got) return fail(got.error());
    len = *got;
    if (len == 0) ended = true;
    return {};
  }
};

DecodeResult decode_bzip2(Input& in, Output& out) {
  bz_stream s{};
  if (int r = BZ2_bzDecompressInit(&s, 0, 0); r != BZ_OK) return fail_decode(bzip2_error_text(r));
  std::array<char, kChunk> obuf{};
  // The sniffed head is already in the buffer and must be decoded before more is read; an empty
  // body has none and goes straight to the reader.
  bool have_input = in.len > 0;
  for (;;) {
    if (!have_input) {
      if (auto r = in.next(); !r) {
        BZ2_bzDecompressEnd(&s);
        return fail_decode(r.error());
      }
      if (in.ended) {
        BZ2_bzDecompressEnd(&s);
        return fail_decode("bzip2 stream ended early");
      }
    }
    s.next_in = in.buf.data();
    s.avail_in = static_cast<unsigned>(in.len);
    while (true) {
      s.next_out = obuf.data();
      s.avail_out = static_cast<unsigned>(obuf.size());
      const int r = BZ2_bzDecompress(&s);
      if (r != BZ_OK && r != BZ_STREAM_END) {
        BZ2_bzDecompressEnd(&s);
        return fail_decode(bzip2_error_text(r));
      }
      // Written before the end-of-stream test, because the call that reports BZ_STREAM_END can
      // also deliver the last bytes.
      if (auto w = out.put(obuf.data(), obuf.size() - s.avail_out); !w) {
        BZ2_bzDecompressEnd(&s);
        return fail_decode(w.error());
      }
      if (r == BZ_STREAM_END) {
        BZ2_bzDecompressEnd(&s);
        return out.total;  // bytes after the first stream are not read
      }
      // Used-up input alone is not enough: a full output buffer may mean that the decoder still
      // holds decoded bytes, so it is called again until it leaves room.
      if (s.avail_in == 0 && s.avail_out != 0) break;
    }
    have_input = false;
  }
}

DecodeResult decode_zstd(Input& in, Output& out) {
  ZSTD_DStream* d = ZSTD_createDStream();
  if (!d) return std::unexpected(ReplayDecodeError{true, "cannot allocate the decoder"});
  if (size_t r = ZSTD_initDStream(d); ZSTD_isError(r)) {
    ZSTD_freeDStream(d);
    return std::unexpected(ReplayDecodeError{true, ZSTD_getErrorName(r)});
  }
  std::array<char, kChunk> obuf{};
  // Starts at 1 so that a body ending before any frame is complete counts as cut off.
  size_t last = 1;  // 0 once a frame is complete
  bool have_input = in.len > 0;
  for (;;) {
    if (!have_input) {
      if (auto r = in.next(); !r) {
        ZSTD_freeDStream(d);
        return fail_decode(r.error());
      }
      if (in.ended) {
        ZSTD_freeDStream(d);
        // The end of the body is good only on a frame boundary. Unlike the bzip2 loop, this one
        // reads to the end of the body, so frames that follow one another are all decoded into the
        // same output.
        if (last != 0) return fail_decode("zstd stream ended early");
        return out.total;
      }
    }
    ZSTD_inBuffer ib{in.buf.data(), in.len, 0};
    // The second condition keeps draining the decoder when the input is used up but a frame is
    // still open; the break below ends that once a call leaves output room.
    while (ib.pos < ib.size || last > 0) {
      ZSTD_outBuffer ob{obuf.data(), obuf.size(), 0};
      last = ZSTD_decompressStream(d, &ob, &ib);
      if (ZSTD_isError(last)) {
        // The text is copied out before the decoder is freed.
        const std::string text = ZSTD_getErrorName(last);
        ZSTD_freeDStream(d);
        return fail_decode(text);
      }
      if (auto w = out.put(obuf.data(), ob.pos); !w) {
        ZSTD_freeDStream(d);
        return fail_decode(w.error());
      }
      if (ib.pos == ib.size && ob.pos < ob.size) break;  // needs more input (or the frame is done)
    }
    have_input = false;
  }
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Gives close's result, or 0 when nothing was open. The descriptor is forgotten even when close
  // fails, so the destructor cannot close the same number a second time.
  int reset() {
    int r = 0;
    if (fd_ >= 0) r = ::close(fd_);
    fd_ = -1;
    return r;
  }

 private:
  int fd_;
};

}  // namespace

std::expected<uint64_t, ReplayDecodeError> decode_replay_stream(const ReplayBodyReader& read,
                                                                const ReplayOutputSink& write, uint64_t output_cap) {
  Input in{read};
  // The first piece, filled until it holds the magic's length or the body ends.
  while (in.len < kZstdMagic.size()) {
    // Reads append after what is there, since a reader may give fewer bytes than asked: pieces of
    // 2 and 3 bytes leave len at 5, enough to compare the 4-byte magic.
    auto got = read(std::span<char>(in.buf.data() + in.len, in.buf.size() - in.len));
    if (!got) return fail_decode(got.error());
    if (*got == 0) break;
    in.len += *got;
  }
  Output out{write, output_cap};
  if (std::string_view(in.buf.data(), in.len).starts_with(kZstdMagic)) return decode_zstd(in, out);
  if (in.len == 0) in.ended = true;
  return decode_bzip2(in, out);
}

ResultOf<std::filesystem::path, ReplayWriteFailure> write_downloaded_replay(const std::filesystem::path& replays_dir,
                                                                            const std::filesystem::path& body_path,
                                                                            uint64_t match_id, uint64_t output_cap) {
  // Hides vv::fail inside this function, which is why the reader and the sink below spell out
  // vv::fail.
  auto fail = [](bool disk, std::string text) {
    return std::unexpected(ReplayWriteFailure{disk, std::move(text), std::nullopt});
  };
  std::error_code ec;
  std::filesystem::create_directories(replays_dir, ec);
  if (ec) return fail(true, fmt::format("Failed creating replays folder: {}", ec.message()));
  const std::filesystem::path final_path = replays_dir / fmt::format("{}.dem", match_id);
  // Named for the start-up sweep (match id and pid); unique, so two decodes never share one.
  auto made = platform::create_owned_temp_file(replays_dir, fmt::format("{}.dem", match_id));
  if (!made) return fail(true, fmt::format("Failed creating temp replay file: {}", made.error()));
  const std::filesystem::path temp = std::move(*made);

  Fd out(::open(temp.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC));
  if (out.get() < 0) {
    // Saved first, because removing the file may change errno.
    const int err = errno;
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    return fail(true, fmt::format("Failed creating temp replay file: {}", errno_text(err)));
  }
  (void)::fchmod(out.get(), 0644);
  // For failures once the temporary file is open: closes it, removes it and passes the error on.
  // It can also run after the file was closed, since reset then does nothing.
  auto drop = [&](bool disk, std::string text) -> ResultOf<std::filesystem::path, ReplayWriteFailure> {
    out.reset();
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    return fail(disk, std::move(text));
  };

  Fd body(::open(body_path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (body.get() < 0) return drop(true, fmt::format("Failed decompressing .dem.bz2: {}", errno_text(errno)));
  struct stat body_st {};
  // 0 stands for an unknown size and makes no_room fall back to the bytes written.
  const uint64_t body_bytes = ::fstat(body.get(), &body_st) == 0 && body_st.st_size > 0 ? uint64_t(body_st.st_size) : 0;
  uint64_t read_bytes = 0, written_bytes = 0;
  const ReplayBodyReader read = [&](std::span<char> buf) -> Result<size_t> {
    for (;;) {
      const ssize_t n = ::read(body.get(), buf.data(), buf.size());
      if (n >= 0) {
        read_bytes += static_cast<uint64_t>(n);
        return static_cast<size_t>(n);
      }
      if (errno != EINTR) return vv::fail(errno_text(errno));
    }
  };
  bool write_failed = false;  // the folder's fault, not the body's
  int write_errno = 0;
  const ReplayOutputSink write = [&](std::string_view piece) -> Status {
    // write may take only part of a piece, so the rest is offered again until nothing is left.
    while (!piece.empty()) {
      const ssize_t n = ::write(out.get(), piece.data(), piece.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        write_failed = true;
        write_errno = errno;
        return vv::fail(errno_text(errno));
      }
      piece.remove_prefix(static_cast<size_t>(n));
      written_bytes += static_cast<uint64_t>(n);
    }
    return {};
  };
  // No room: the replay's size as the share unpacked so far promises it (the part written is
  // dropped, so all of it is needed), at least what was written.
  auto no_room = [&](int err, std::string text) -> ResultOf<std::filesystem::path, ReplayWriteFailure> {
    auto failed = drop(true, std::move(text));
    if (is_disk_full_error(err)) {
      // With 25 of 100 body bytes read and 300 written, share is 4 and the need is put at 1200
      // bytes. Reading is ahead of writing by what the decoder still holds, so this is an
      // estimate.
      const double share = read_bytes > 0 && body_bytes > read_bytes ? double(body_bytes) / double(read_bytes) : 1.0;
      failed.error().room_needed = std::max<uint64_t>(written_bytes, static_cast<uint64_t>(double(written_bytes) * share));
    }
    return failed;
  };
  auto decoded = decode_replay_stream(read, write, output_cap);
  if (!decoded) {
    if (decoded.error().decoder_init)
      return drop(false, fmt::format("Failed initializing .dem zstd decoder: {}", decoded.error().text));
    // Only the sink sets write_failed. A read error, a corrupt body or an output over the cap
    // therefore reports disk as false.
    if (write_failed) return no_room(write_errno, fmt::format("Failed decompressing .dem.bz2: {}", decoded.error().text));
    return drop(false, fmt::format("Failed decompressing .dem.bz2: {}", decoded.error().text));
  }
  // Some file systems report a failed write only at flush or close, so both are checked before the
  // rename can replace an older demo. If fsync fails, the file is still open and drop closes it.
  if (::fsync(out.get()) != 0 || out.reset() != 0) {
    const int err = errno;
    return no_room(err, fmt::format("Failed decompressing .dem.bz2: {}", errno_text(err)));
  }
  // The size is checked before the rename: 1023 bytes are dropped and leave any older demo
  // untouched, 1024 pass.
  if (*decoded < kMinDownloadedDemoBytes)
    return drop(false, fmt::format("Downloaded replay #{} was unexpectedly small ({} bytes).", match_id, *decoded));
  // Renamed over the old demo, never deleting it first.
  if (::rename(temp.c_str(), final_path.c_str()) != 0)
    return fail(true, fmt::format("Failed finalizing {}: {}", final_path.string(), errno_text(errno)));
  // Flushing the folder makes the rename itself last through a crash. Its result is ignored, as
  // the demo is already in place under its final name.
  Fd dir(::open(replays_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) (void)::fsync(dir.get());
  return final_path;
}

}  // namespace vv
