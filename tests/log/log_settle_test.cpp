// SPDX-License-Identifier: MIT
// What happens to the lines that writers handed to a lock holder (POSIX)
// when the file changes under the holder, when the holder dies, when it
// cannot write for a reason of its own, and when the time zone of a waiting
// writer changes its offset.
//
// A holder takes the lock inside its own Log and stops there until writers
// wait behind it with their lines; then it takes their lines. Whatever
// another program did to the file meanwhile, and whichever holder ends up
// writing them, a line whose Log returned 1 is in the file whole and once,
// a line whose Log returned 0 is nowhere, and another program's bytes stay
// as they are.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <signal.h>
#include <stdio.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "frame/platform/platform.h"
#include "log/log_support.h"
#include "q5util.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
namespace qp = q5::platform;
using q5test::GroupLine;
using q5test::GroupScene;
using qp::testing::GroupMoment;

// The holder's own text: its line is 29 bytes long.
constexpr const char* kOwn = "o";

// A foreign line of `size` bytes, "\r\n" included.
std::string ForeignBytes(std::size_t size) {
  std::string bytes = "another program ";
  bytes.resize(size - 2, 'f');
  return bytes + "\r\n";
}

// The content without the one occurrence of `bytes`; `found` tells how
// often they occur.
std::string WithoutOnce(std::string content, const std::string& bytes, int& found) {
  found = 0;
  for (std::size_t at = content.find(bytes); at != std::string::npos;
       at = content.find(bytes, at + 1)) {
    ++found;
  }
  if (found == 1) content.erase(content.find(bytes), bytes.size());
  return content;
}

std::vector<std::string> Sorted(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The first lines of the holder and of `writers` writers.
std::vector<std::string> FirstLines(int writers) {
  std::vector<std::string> lines{GroupLine("h", "h first")};
  for (int w = 0; w < writers; ++w) lines.push_back(GroupLine(GroupScene::WriterApp(w), "first"));
  return lines;
}

// ---- Another program appends while the dead holder had planned its write ---

struct Foreign {
  const char* name;
  std::size_t bytes;
};
void PrintTo(const Foreign& c, std::ostream* out) { *out << c.name; }

class LogSettleForeign : public ::testing::TestWithParam<Foreign> {};

// The holder has placed the writers' lines after the file's end and dies
// before its write; another program appends in between. The lines are not
// in the file, whatever its size says, and nothing of the other program's
// bytes may be taken back.
TEST_P(LogSettleForeign, BytesStayAndEveryWrittenLineIsInOnce) {
  constexpr int kWriters = 4;
  q5test::TempDir dir;
  const std::string path = dir / "settle.log";
  const std::string foreign = ForeignBytes(GetParam().bytes);
  q5test::GroupSceneOptions options;
  options.writers = kWriters;
  options.own = kOwn;
  options.stopAt = GroupMoment::kBeforeWrite;
  GroupScene scene(path, options);
  ASSERT_TRUE(scene.Start());
  ASSERT_TRUE(scene.Hold());
  ASSERT_TRUE(scene.HandOver());
  scene.Go();
  ASSERT_TRUE(scene.Stopped());
  ASSERT_TRUE(q5test::AppendAsAnotherProgram(path, foreign));
  scene.KillHolder();
  EXPECT_EQ(scene.HolderResult(), -SIGKILL);

  std::vector<std::string> expected = FirstLines(kWriters);
  for (int w = 0; w < kWriters; ++w) {
    const int result = scene.WriterResult(w);
    ASSERT_TRUE(result == 0 || result == 1) << "writer " << w << " ended with " << result;
    if (result == 0) expected.push_back(GroupLine(GroupScene::WriterApp(w), "second"));
  }
  int found = 0;
  const std::string rest = WithoutOnce(q5test::ReadFile(path), foreign, found);
  EXPECT_EQ(found, 1) << "the other program's " << foreign.size() << " bytes";
  EXPECT_EQ(Sorted(q5test::SplitLines(rest)), Sorted(expected))
      << "the file but for the other program's bytes: the first lines, and each second line "
         "whose Log returned 1";
}

INSTANTIATE_TEST_SUITE_P(Appended, LogSettleForeign,
                         ::testing::Values(
                             // More than all the lines placed: the size says all were written.
                             Foreign{"PastAllLines", 300},
                             // The size ends inside the first placed line.
                             Foreign{"IntoTheFirstLine", 40}),
                         [](const ::testing::TestParamInfo<Foreign>& p) {
                           return std::string(p.param.name);
                         });

// ---- The log is renamed while the dead holder writes -----------------------

struct Rotation {
  const char* name;
  GroupMoment moment;  // when the log is renamed and the holder dies
  bool written;        // the holder's write had happened
};
void PrintTo(const Rotation& c, std::ostream* out) { *out << c.name; }

class LogSettleRotation : public ::testing::TestWithParam<Rotation> {};

// Another program renames the log (as a rotation does) while the holder
// holds the writers' lines, and the holder dies. Every writer's line is
// then in the file that its path named when the line was written: in the
// renamed one when the holder's write had happened, else in the new file at
// the path; once, and in no other.
TEST_P(LogSettleRotation, EveryLineIsInTheFileItsPathNamed) {
  constexpr int kWriters = 6;
  const Rotation& c = GetParam();
  q5test::TempDir dir;
  const std::string path = dir / "rotate.log";
  const std::string old = dir / "rotate.log.1";
  q5test::GroupSceneOptions options;
  options.writers = kWriters;
  options.own = kOwn;
  options.stopAt = c.moment;
  GroupScene scene(path, options);
  ASSERT_TRUE(scene.Start());
  ASSERT_TRUE(scene.Hold());
  ASSERT_TRUE(scene.HandOver());
  scene.Go();
  ASSERT_TRUE(scene.Stopped());
  ASSERT_EQ(rename(path.c_str(), old.c_str()), 0);
  scene.KillHolder();
  EXPECT_EQ(scene.HolderResult(), -SIGKILL);
  EXPECT_EQ(scene.WriterResults(), std::vector<int>(kWriters, 0))
      << "each writer: 0 when its Log returned 1, 1 when it returned 0";

  std::vector<std::string> inOld = FirstLines(kWriters);
  std::vector<std::string> inNew;
  if (c.written) inOld.push_back(GroupLine("h", kOwn));
  for (int w = 0; w < kWriters; ++w) {
    (c.written ? inOld : inNew).push_back(GroupLine(GroupScene::WriterApp(w), "second"));
  }
  EXPECT_EQ(Sorted(q5test::SplitLines(q5test::ReadFile(old))), Sorted(inOld)) << "renamed file";
  EXPECT_EQ(Sorted(q5test::SplitLines(q5test::ReadFile(path))), Sorted(inNew))
      << "new file at the path";
}

INSTANTIATE_TEST_SUITE_P(Renamed, LogSettleRotation,
                         ::testing::Values(Rotation{"AfterTheWrite", GroupMoment::kAfterWrite, true},
                                           Rotation{"BeforeTheWrite", GroupMoment::kBeforeWrite,
                                                    false}),
                         [](const ::testing::TestParamInfo<Rotation>& p) {
                           return std::string(p.param.name);
                         });

// ---- A holder under a file size limit --------------------------------------

// The holder's process may not write past 4 KiB (and ignores SIGXFSZ), and
// the file is longer already: its own line fails, but that is its own
// limit. The lines handed to it go back to their writers, which have no
// limit and write them themselves.
TEST(LogSettleLimit, LinesTheHolderCannotWriteGoBackToTheirWriters) {
  constexpr int kWriters = 4;
  constexpr rlim_t kLimit = 4096;
  q5test::TempDir dir;
  const std::string path = dir / "limit.log";
  q5test::GroupSceneOptions options;
  options.writers = kWriters;
  options.own = kOwn;
  options.holderSetup = [] {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{kLimit, kLimit};
    return setrlimit(RLIMIT_FSIZE, &limit) == 0;
  };
  GroupScene scene(path, options);
  ASSERT_TRUE(scene.Start());
  const std::string padding = ForeignBytes(2 * kLimit);
  ASSERT_TRUE(q5test::AppendAsAnotherProgram(path, padding));
  ASSERT_TRUE(scene.Hold());
  ASSERT_TRUE(scene.HandOver());
  scene.Go();
  EXPECT_EQ(scene.HolderResult(), 1) << "the holder's own line could not be written";
  EXPECT_EQ(scene.WriterResults(), std::vector<int>(kWriters, 0))
      << "each writer: 0 when its Log returned 1, 1 when it returned 0";
  std::vector<std::string> expected = FirstLines(kWriters);
  for (int w = 0; w < kWriters; ++w) {
    expected.push_back(GroupLine(GroupScene::WriterApp(w), "second"));
  }
  int found = 0;
  const std::string rest = WithoutOnce(q5test::ReadFile(path), padding, found);
  EXPECT_EQ(found, 1) << "the other program's bytes";
  EXPECT_EQ(Sorted(q5test::SplitLines(rest)), Sorted(expected)) << "the file but for them";
}

// ---- A change of summer time while a line waits ----------------------------

// The UTC offset of the zone at a time, in a child so that the test's own
// zone stays.
long OffsetIn(const std::string& zone, time_t at) {
  return q5test::RunInChild([&] {
    setenv("TZ", zone.c_str(), 1);
    tzset();
    tm local{};
    if (localtime_r(&at, &local) == nullptr) return -1;
    return static_cast<int>(local.tm_gmtoff);
  });
}


// A writer hands its stamped line over an hour east of UTC; its zone goes
// to summer time, two hours east, while the holder (in UTC) holds the lock;
// then the holder writes the line. Its stamp is the writer's local time at
// the write: two hours east of UTC.
TEST(LogSettleStamp, AWaitingLineIsStampedWithTheOffsetAtItsWrite) {
  q5test::TempDir dir;
  const std::string path = dir / "zone.log";
  const std::string zoneFile = dir / "zone";
  q5test::GroupSceneOptions options;
  options.writers = 1;
  options.stamped = 1;
  options.timeOutMs = 60000;
  options.holderSetup = [] {
    setenv("TZ", "UTC", 1);
    tzset();
    return true;
  };
  options.beforeSecond = [zoneFile] {
    const std::string zone = q5test::ReadFile(zoneFile);
    if (zone.empty()) return false;
    setenv("TZ", zone.c_str(), 1);
    tzset();
    return true;
  };
  GroupScene scene(path, options);
  ASSERT_TRUE(scene.Start());
  ASSERT_TRUE(scene.Hold());

  const time_t change = static_cast<time_t>(q5test::RealNow()) + 3;
  const std::string zone = q5test::ZoneChangingAt(change);
  q5test::WriteTextFile(zoneFile, zone);
  ASSERT_TRUE(scene.HandOver());
  ASSERT_LT(q5test::RealNow(), static_cast<double>(change)) << "the line was handed over after the change";
  while (q5test::RealNow() < static_cast<double>(change) + 0.2) std::this_thread::sleep_for(10ms);

  const double before = q5test::RealNow();
  scene.Go();
  EXPECT_EQ(scene.HolderResult(), 0);
  EXPECT_EQ(scene.WriterResult(0), 0) << "the writer's Log did not return 1";
  const double after = q5test::RealNow();
  // The zone changes as the test means it to.
  EXPECT_EQ(OffsetIn(zone, change - 1), 3600) << zone;
  EXPECT_EQ(OffsetIn(zone, change), 7200) << zone;

  const std::string tail = GroupLine("w0", "second");
  std::string stamp;
  for (const std::string& line : q5test::SplitLines(q5test::ReadFile(path))) {
    if (line.size() > tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0) {
      stamp = line.substr(0, line.size() - tail.size());
    }
  }
  ASSERT_FALSE(stamp.empty()) << "no stamped second line of the writer";
  tm shown{};
  unsigned ms = 0;
  ASSERT_EQ(sscanf(stamp.c_str(), "%d/%d/%d %d:%d:%d.%u", &shown.tm_year, &shown.tm_mon,
                   &shown.tm_mday, &shown.tm_hour, &shown.tm_min, &shown.tm_sec, &ms),
            7)
      << stamp;
  shown.tm_year -= 1900;
  shown.tm_mon -= 1;
  // The moment that the stamp names, read as local time two hours east.
  const double stamped = static_cast<double>(timegm(&shown) - 7200) + ms / 1000.0;
  // The offset that the stamp shows, in hours to two places.
  const double hours = std::round((7200 + stamped - (before + after) / 2) / 36) / 100;
  EXPECT_TRUE(stamped >= before - 1.0 && stamped <= after + 1.0)
      << "stamp \"" << stamp << "\" is the local time at UTC+" << hours
      << " h at the write; the writer's zone was at UTC+2 h then";
}

}  // namespace

#endif  // _WIN32
