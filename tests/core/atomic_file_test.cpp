/*
 * Runs the atomic writer, its streamed form and the bounded reader against real files in a
 * temporary directory. A write goes through named steps: make the parent folder, create a
 * temporary beside the target, write it, rename it over the target. The tests stop it at a chosen
 * step, through a rename hook, an injected errno or an obstacle on disk, then check the error, the
 * old target and the folder listing. The hook and the fault are set through free functions and
 * stay in force until replaced, so a test that needs a later write to succeed must clear them
 * first.
 */
#include "src/core/atomic_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <set>
#include <thread>

#include "tests/support/fifo_kit.h"
#include "tests/support/files.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

class AtomicFile : public ::testing::Test {
 protected:
  // Runs even when an ASSERT leaves a test early. Many hooks capture locals of the test body by
  // reference, so one left installed would be called with dangling references by the next test
  // that writes.
  void TearDown() override {
    set_atomic_write_hook_for_tests(nullptr);
    set_atomic_write_fault(nullptr);
  }
  // Lists a folder as a set because directory_iterator gives no fixed order. Comparing the whole
  // set with the expected names also exposes a leftover temporary, which a check for the target
  // alone would miss.
  std::set<std::string> names(const fs::path& d) const {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(d)) out.insert(e.path().filename().string());
    return out;
  }
  testkit::TempDir temp_{"vv-atomic-"};
  // Must stay below temp_: members are initialised in declaration order, and this one reads
  // temp_.path().
  const fs::path dir_ = temp_.path();
};

TEST_F(AtomicFile, CreatesParentsAndReplacesWholeContent) {
  const fs::path target = dir_ / "a" / "b" / "out.json";
  // The longer text goes first so that a write over the old bytes without truncation would show up
  // as "short" followed by a leftover tail.
  ASSERT_TRUE(write_file_atomic(target, std::string_view("a much longer first content")));
  ASSERT_TRUE(write_file_atomic(target, std::string_view("short")));
  EXPECT_EQ(read_file_bytes(target, kMaxStoredFileBytes).value(), "short");
  EXPECT_EQ(names(target.parent_path()), std::set<std::string>{"out.json"});

  // The explicit length keeps the leading NUL; built from the bare literal, the string would be
  // empty.
  const std::string binary("\0\r\n\xFF", 4);
  ASSERT_TRUE(write_file_atomic(target, binary));
  EXPECT_EQ(read_file_bytes(target, kMaxStoredFileBytes).value(), binary);  // bytes unchanged, no line-end conversion

  // An empty span still replaces the target: the file stays, with size 0, and is neither removed
  // nor left with its old bytes.
  ASSERT_TRUE(write_file_atomic(target, std::span<const std::byte>()));
  EXPECT_TRUE(fs::exists(target));
  EXPECT_EQ(fs::file_size(target), 0u);
}

TEST_F(AtomicFile, RetriedRenamesAndNamedSteps) {
  const fs::path target = dir_ / "builds.kv3";
  testkit::write_file(target, "old");
  int calls = 0;
  // Refuses the first two renames and allows the third, so a writer with three attempts succeeds
  // on its last one.
  set_atomic_write_hook_for_tests([&](const fs::path&) -> Status {
    return ++calls <= 2 ? Status(fail("busy")) : Status{};
  });
  // The 3 counts attempts in all, not retries after a first one: both runs below expect exactly
  // three hook calls.
  const AtomicWriteOptions retry{3, std::chrono::milliseconds(1)};
  ASSERT_TRUE(write_file_atomic(target, std::string_view("new"), retry));
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(read_file_bytes(target, 1 << 20).value(), "new");

  calls = 0;
  // Never gives way, so the attempts run out and the hook's own message must come back as the
  // error.
  set_atomic_write_hook_for_tests([&](const fs::path&) -> Status {
    ++calls;
    return fail("held");
  });
  auto refused = write_file_atomic(target, std::string_view("lost"), retry);
  ASSERT_FALSE(refused);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(refused.error().step, AtomicWriteStep::Rename);
  EXPECT_EQ(refused.error().message, "held");
  // The error still names the temporary, although the listing below shows it has already been
  // removed.
  EXPECT_EQ(refused.error().temp_path, atomic_temp_path(target));
  EXPECT_EQ(read_file_bytes(target, 1 << 20).value(), "new");
  EXPECT_EQ(names(dir_), std::set<std::string>{"builds.kv3"});
  // The two-argument form keeps its one attempt and its texts.
  calls = 0;
  // The "held" hook is still installed, so a single call proves that the default options do not
  // retry.
  auto once = write_file_atomic(target, std::string_view("x"));
  ASSERT_FALSE(once);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(once.error().step, AtomicWriteStep::Rename);
  EXPECT_TRUE(once.error().text().starts_with("Failed renaming temp ")) << once.error().text();
  set_atomic_write_hook_for_tests(nullptr);

  // A regular file where a parent folder is needed makes the write fail before there is a
  // temporary to rename.
  testkit::write_file(dir_ / "file", "");
  auto no_dir = write_file_atomic(dir_ / "file" / "x.kv3", std::string_view("x"), retry);
  ASSERT_FALSE(no_dir);
  EXPECT_EQ(no_dir.error().step, AtomicWriteStep::CreateDir);
  EXPECT_EQ(io_error_to_string(std::make_error_code(std::errc::no_such_file_or_directory)),
            std::make_error_code(std::errc::no_such_file_or_directory).message());
  // A short read carries no system errno text, so its wording is fixed and checked apart from the
  // system messages.
  EXPECT_EQ(io_error_to_string(short_read_error()), "failed to fill whole buffer");
}

TEST_F(AtomicFile, TempNameForm) {
  const std::string pid = std::to_string(::getpid());
  const auto name = [](const fs::path& p) { return p.filename().string(); };
  // The temporary is the target's name with a leading dot, then the process and thread ids: for
  // process 42 it starts with ".lights.json.tmp.42.ThreadId(".
  const std::string prefix = ".lights.json.tmp." + pid + ".ThreadId(";
  const fs::path t = atomic_temp_path(dir_ / "lights.json");
  // The temporary has to share the target's folder, since a rename cannot cross file systems.
  EXPECT_EQ(t.parent_path(), dir_);
  EXPECT_TRUE(name(t).starts_with(prefix)) << t;
  EXPECT_TRUE(name(t).ends_with(")")) << t;

  // An empty name, a name that is not valid UTF-8 and ".." cannot be carried into the temporary's
  // name, so "out" stands in for them.
  for (const fs::path& odd : {dir_ / "", dir_ / "bad\xFFname", dir_ / ".."}) {
    const fs::path p = atomic_temp_path(odd);
    EXPECT_TRUE(name(p).starts_with(".out.tmp." + pid + ".ThreadId(")) << p;
  }

  fs::path other;
  // The join comes before the comparison, so reading other is free of a race. Different names per
  // thread keep two threads that write the same target from sharing one temporary.
  std::thread([&] { other = atomic_temp_path(dir_ / "lights.json"); }).join();
  EXPECT_NE(other, t);
  EXPECT_EQ(atomic_temp_path(dir_ / "lights.json"), t);  // stable per thread
}

TEST_F(AtomicFile, HookSeesOldTargetAndFlushedTemp) {
  const fs::path target = dir_ / "settings.json";
  testkit::write_file(target, "old");
  std::string seen_target, seen_temp;
  // The hook runs after the temporary is written and before the rename, the one moment when both
  // files exist. It reads the temporary back by path, so bytes still held in the writer's own
  // buffer would be missing here. A failed read turns into "<missing>" and fails the comparisons
  // below.
  set_atomic_write_hook_for_tests([&](const fs::path& temp) -> Status {
    seen_target = read_file_bytes(target, kMaxStoredFileBytes).value_or("<missing>");
    seen_temp = read_file_bytes(temp, kMaxStoredFileBytes).value_or("<missing>");
    EXPECT_EQ(temp, atomic_temp_path(target));
    return {};
  });
  ASSERT_TRUE(write_file_atomic(target, std::string_view("new")));
  EXPECT_EQ(seen_target, "old");
  EXPECT_EQ(seen_temp, "new");
  EXPECT_EQ(read_file_bytes(target, kMaxStoredFileBytes).value(), "new");
}

TEST_F(AtomicFile, FailedRenameKeepsOldTargetAndRemovesTemp) {
  const fs::path target = dir_ / "settings.json";
  // Eleven bytes: "old", a NUL and "content". The NUL shows that the old file survives byte for
  // byte and not just up to its first terminator.
  const std::string old("old\0content", 11);
  testkit::write_file(target, old);
  set_atomic_write_hook_for_tests([](const fs::path&) -> Status { return fail("simulated crash"); });
  const auto st = write_file_atomic(target, std::string_view("new"));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().path, target);
  // The full text names both ends of the rename and puts the hook's message last.
  EXPECT_EQ(st.error().text(), "Failed renaming temp " + atomic_temp_path(target).string() + " -> " + target.string() +
                                   ": simulated crash");
  EXPECT_EQ(read_file_bytes(target, kMaxStoredFileBytes).value(), old);
  EXPECT_EQ(names(dir_), std::set<std::string>{"settings.json"});

  // A real rename failure: a non-empty folder sits at the target.
  set_atomic_write_hook_for_tests(nullptr);
  // With the hook cleared, the rename itself fails: a regular file cannot replace a directory,
  // which the system reports as EISDIR.
  const fs::path busy = dir_ / "busy";
  fs::create_directories(busy / "inside");
  const auto st2 = write_file_atomic(busy, std::string_view("x"));
  ASSERT_FALSE(st2);
  EXPECT_EQ(st2.error().os_error, EISDIR);
  // Only the part up to the colon is compared; the reason after it comes from the system.
  EXPECT_TRUE(st2.error().text().starts_with("Failed renaming temp " + atomic_temp_path(busy).string() + " -> " +
                                             busy.string() + ": "))
      << st2.error().text();
  EXPECT_TRUE(fs::is_directory(busy / "inside"));
  // The failed write to busy has also removed its own temporary.
  EXPECT_EQ(names(dir_), (std::set<std::string>{"busy", "settings.json"}));
}

TEST_F(AtomicFile, CreateDirFailureNamesNoPath) {
  testkit::write_file(dir_ / "file", "x");
  // "file" is a regular file, so making "file/sub" beneath it fails with ENOTDIR.
  const auto st = write_file_atomic(dir_ / "file" / "sub" / "t.bin", std::string_view("x"));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().step, AtomicWriteStep::CreateDir);
  EXPECT_EQ(st.error().os_error, ENOTDIR);
  const std::string text = st.error().text();
  EXPECT_TRUE(text.starts_with("Failed creating dir: ")) << text;
  // The folder text leaves the path out, unlike the rename text, which names both paths.
  EXPECT_EQ(text.find(dir_.string()), std::string::npos) << text;
  // Longer than the bare prefix means that a reason does follow the colon.
  EXPECT_GT(text.size(), std::string_view("Failed creating dir: ").size());
}

TEST_F(AtomicFile, TempWriteFailureLeavesTargetAlone) {
  const fs::path target = dir_ / "t.json";
  testkit::write_file(target, "old");
  fs::create_directory(atomic_temp_path(target));  // the temp name is taken by a folder
  // Opening a directory for writing fails with EISDIR, so the write ends before anything reaches
  // the target.
  const auto st = write_file_atomic(target, std::string_view("new"));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().step, AtomicWriteStep::CreateTemp);
  EXPECT_EQ(st.error().os_error, EISDIR);
  // The step is CreateTemp, yet the text says "writing temp": callers that need to tell the steps
  // apart must use the enum and not the wording.
  EXPECT_EQ(st.error().text(), "Failed writing temp " + atomic_temp_path(target).string() + ": Is a directory");
  EXPECT_EQ(read_file_bytes(target, kMaxStoredFileBytes).value(), "old");
}

// A full disk (or quota) keeps its kind as a number beside the text; other failures do not read
// as one. The fault meets the write itself: the old file stays whole and no temporary is left.
TEST_F(AtomicFile, AFullDiskIsKeptAsAKind) {
  const fs::path target = dir_ / "t.bin";
  testkit::write_file(target, "old");
  // One injected errno with the disk_full() answer and the message it must lead to. EIO is the
  // counterexample: it fails the same step but is not a full disk.
  struct Case {
    int fault;
    bool disk_full;
    std::string message;
  } cases[] = {{ENOSPC, true, "No space left on device"},
               {EDQUOT, true, "Disk quota exceeded"},
               {EIO, false, "Input/output error"}};
  for (const Case& c : cases) {
    // The fault function is given the target's path, not the temporary's, and returns 0 to let a
    // write through. That is why other.bin succeeds below while the fault is still set.
    set_atomic_write_fault([&](const fs::path& t) { return t == target ? c.fault : 0; });
    auto done = write_file_atomic(target, std::string_view("new"), AtomicWriteOptions{});
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().step, AtomicWriteStep::Write);
    EXPECT_EQ(done.error().os_error, c.fault);
    EXPECT_EQ(done.error().disk_full(), c.disk_full) << c.message;
    EXPECT_EQ(done.error().message, c.message);
    EXPECT_EQ(read_file_bytes(target, kMaxStoredFileBytes).value(), "old");
    EXPECT_EQ(names(dir_), std::set<std::string>{"t.bin"});
    EXPECT_TRUE(write_file_atomic(dir_ / "other.bin", std::string_view("x"))) << "only the faulty target fails";
    // Removed so that the next round's listing holds only t.bin again.
    fs::remove(dir_ / "other.bin");
  }
  // Cleared first, so that the EISDIR below can only come from the system and not from the
  // injected fault.
  set_atomic_write_fault(nullptr);
  fs::create_directory(atomic_temp_path(target));  // a real failure of the system keeps its number too
  auto taken = write_file_atomic(target, std::string_view("new"), AtomicWriteOptions{});
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().os_error, EISDIR);
  EXPECT_FALSE(taken.error().disk_full());
}

TEST_F(AtomicFile, ReadFileBytesErrorIsOsText) {
  // The reader's error is a plain string without the path, so a caller who wants the path in a
  // message must add it.
  EXPECT_EQ(read_file_bytes(dir_ / "missing", kMaxStoredFileBytes).error(), "No such file or directory");
}

TEST_F(AtomicFile, ReadFileBytesStopsAtItsCap) {
  testkit::write_file(dir_ / "f", std::string(100000, 'x'));
  // The cap is inclusive: 100000 bytes pass a cap of 100000 and fail at 99999. A cap of 64 << 10
  // is 65536 and prints as "64 KiB", while 99999 is no whole number of KiB and prints in bytes.
  struct Case {
    fs::path path;
    uint64_t cap;
    std::string error;  // empty: read whole
  } cases[] = {
      {dir_ / "f", 100000, ""},
      {dir_ / "f", 99999, "file larger than 99999 bytes"},
      {dir_ / "f", 64 << 10, "file larger than 64 KiB"},
      {"/proc/self/maps", 16, "file larger than 16 bytes"},  // no size to check first: stopped while reading
      {"/dev/zero", 3 << 20, "not a regular file"},          // a device is no file to read
  };
  for (const auto& c : cases) {
    auto r = read_file_bytes(c.path, c.cap);
    // A failed read becomes an empty string here, so it shows as size 0 against 100000 and does
    // not throw.
    if (c.error.empty()) EXPECT_EQ(r.value_or("").size(), 100000u) << c.cap;
    else EXPECT_EQ(r ? "read" : r.error(), c.error) << c.cap;
  }
  // The uint64_t matters: 2 << 30 is 2147483648, one more than a 32-bit int can hold.
  EXPECT_EQ(file_too_large_text(uint64_t{2} << 30), "file larger than 2 GiB");
  EXPECT_EQ(file_too_large_text(kMaxStoredFileBytes), "file larger than 64 MiB");
}

TEST_F(AtomicFile, AFifoIsRefusedWithoutWaitingForAWriter) {
  const fs::path fifo = dir_ / "loginusers.vdf";
  ASSERT_TRUE(testkit::make_fifo(fifo));
  // A plain open of a FIFO for reading blocks until a writer appears, and none ever does here. The
  // time limit turns such a hang into a test failure.
  EXPECT_TRUE(testkit::returns_within(fifo, std::chrono::seconds(10), [&] {
    EXPECT_EQ(read_file_bytes(fifo, kMaxStoredFileBytes).error(), kNotRegularFileText);
    const auto opened = open_regular_file(fifo);
    ASSERT_FALSE(opened);
    // Zero marks a refusal by the kind of file, where no system call failed. A folder, checked
    // below, is reported with EISDIR instead.
    EXPECT_EQ(opened.error().err, 0);
  }));
  EXPECT_EQ(open_regular_file(dir_).error().err, EISDIR);
  testkit::write_file(dir_ / "f", "abc");
  // On success the descriptor belongs to the caller, so the test closes it itself at the end.
  const auto file = open_regular_file(dir_ / "f");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->size, 3u);
  char c = 0;
  EXPECT_EQ(::read(file->fd, &c, 1), 1) << "blocking again for its reads";
  ::close(file->fd);
}

TEST_F(AtomicFile, StreamedWriteCrossesItsBufferAndNamesTheFailedStep) {
  const fs::path target = dir_ / "s" / "big.bin";
  std::string expected;
  // The loop puts 5000 values of 4 bytes, 20000 bytes in small pieces, and the run adds 20000 more
  // in one call. The file must hold all 40000 in order, so buffered bytes have to go out before
  // the large run.
  auto ok = write_file_atomic_streamed(target, [&](BufferedSink& sink) {
    for (uint32_t i = 0; i < 5000; ++i) {
      sink.put(i);
      expected.append(reinterpret_cast<const char*>(&i), sizeof i);
    }
    const std::string run(20000, 'r');  // larger than the buffer in one append
    sink.append(run.data(), run.size());
    expected += run;
    // Counts everything handed to the sink, whether or not it has reached the file yet.
    EXPECT_EQ(sink.bytes_appended(), expected.size());
  });
  ASSERT_TRUE(ok);
  EXPECT_EQ(read_file_bytes(target, kMaxStoredFileBytes).value(), expected);
  EXPECT_EQ(names(target.parent_path()), std::set<std::string>{"big.bin"});

  // The streamed form goes through the same hook, and a refused rename must leave the earlier
  // 40000 bytes in place.
  set_atomic_write_hook_for_tests([](const fs::path&) -> Status { return fail("no"); });
  auto renamed = write_file_atomic_streamed(target, [](BufferedSink& sink) { sink.put(uint8_t{1}); });
  set_atomic_write_hook_for_tests(nullptr);
  ASSERT_FALSE(renamed);
  EXPECT_EQ(renamed.error().step, AtomicWriteStep::Rename);
  EXPECT_EQ(renamed.error().message, "no");
  EXPECT_EQ(read_file_bytes(target, kMaxStoredFileBytes).value(), expected);
  EXPECT_EQ(names(target.parent_path()), std::set<std::string>{"big.bin"});

  testkit::write_file(dir_ / "file", "x");
  auto dir_failed = write_file_atomic_streamed(dir_ / "file" / "a", [](BufferedSink&) {});
  ASSERT_FALSE(dir_failed);
  EXPECT_EQ(dir_failed.error().step, AtomicWriteStep::CreateDir);
  // The message field holds only the system's reason; the step is kept beside it.
  EXPECT_EQ(dir_failed.error().message, "Not a directory");

  // A sink over a function that always fails. The appends report nothing to the caller, so flush()
  // has to hand back the error, and a caller who skips flush() would not learn of it.
  BufferedSink failing([](std::span<const std::byte>) -> Status { return fail("disk full"); });
  const std::string chunk(5000, 'c');
  for (int i = 0; i < 3; ++i) failing.append(chunk.data(), chunk.size());
  auto flushed = failing.flush();
  ASSERT_FALSE(flushed);
  EXPECT_EQ(flushed.error(), "disk full");
}

}  // namespace
}  // namespace vv
