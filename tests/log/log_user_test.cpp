// SPDX-License-Identifier: MIT
// The log lock against another user of the machine (POSIX, run as root): a
// second user who plants objects under the names that the victim's lock uses
// in the shared memory directory may neither block the victim, nor crash it,
// nor join or break its lock. The victim and the attacker are forked children
// that switch to two unused uids.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <dirent.h>
#include <fcntl.h>
#include <semaphore.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "log/log_support.h"
#include "q5util.h"
#include "support/child_process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using q5test::ChildProcess;
using q5test::RunInChild;

constexpr char kShm[] = "/dev/shm";

struct ShmEntry {
  std::string name;
  bool directory;
};

// The entries of the shared memory directory owned by uid.
std::vector<ShmEntry> EntriesOf(unsigned uid) {
  std::vector<ShmEntry> entries;
  if (DIR* dir = opendir(kShm)) {
    while (const dirent* e = readdir(dir)) {
      struct stat info {};
      const std::string path = std::string(kShm) + "/" + e->d_name;
      if (e->d_name[0] != '.' && lstat(path.c_str(), &info) == 0 && info.st_uid == uid) {
        entries.push_back({e->d_name, S_ISDIR(info.st_mode)});
      }
    }
    closedir(dir);
  }
  return entries;
}

void RemoveEntriesOf(unsigned uid) {
  for (const ShmEntry& e : EntriesOf(uid)) {
    std::error_code ec;
    fs::remove_all(std::string(kShm) + "/" + e.name, ec);
  }
}

// What the attacker plants at each name the victim's lock used.
struct Attack {
  const char* name;
  bool link;           // a symbolic link to an object of the attacker's in place of the object
  off_t fileSize;      // plain files: their size
  short lockType;      // plain files: F_RDLCK, F_WRLCK or -1 (none) on the byte below
  off_t lockByte;
  int semaphoreCount;  // semaphores: their count, -1: a plain file in their place
  mode_t mode;         // of everything planted
};

class LogOtherUser : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "switching to other users needs root";
    if (access(kShm, W_OK) != 0) GTEST_SKIP() << "no shared memory directory";
    victim_ = q5test::TestUid(1);
    attacker_ = q5test::TestUid(2);
    // A directory that both users may write, for the log file.
    fs::permissions(dir_.path(), fs::perms::all, fs::perm_options::replace);
    path_ = dir_ / "victim.log";
  }
  void TearDown() override {
    RemoveEntriesOf(victim_);
    RemoveEntriesOf(attacker_);
  }

  // The names that a handle of the victim's has in the shared memory
  // directory while it lives; afterwards they are free again.
  std::vector<ShmEntry> VictimNames() {
    q5test::Signal ready, done;
    std::vector<ShmEntry> names;
    ChildProcess victim(
        [&] {
          LogFile log = LogCreate(path_.c_str(), "victim", 0, LOG_TO_FILE, 0);
          ready.Send();
          done.Receive();
          LogDestroy(log);
          return log != nullptr ? 0 : 1;
        },
        victim_);
    if (ready.Receive()) names = EntriesOf(victim_);
    done.Send();
    EXPECT_EQ(victim.Wait(), 0);
    RemoveEntriesOf(victim_);
    std::remove(path_.c_str());
    return names;
  }

  // Plants the attack at every name and then holds the victim's lock path in
  // a log of its own, as long as it lives.
  std::unique_ptr<ChildProcess> StartAttacker(const std::vector<ShmEntry>& names, const Attack& a) {
    q5test::Signal ready;
    auto attacker = std::make_unique<ChildProcess>(
        [&] {
          umask(0);
          int planted = 0;
          for (const ShmEntry& e : names) {
            const std::string at = std::string(kShm) + "/" + e.name;
            if (a.link) {
              // The link's target: an object of the attacker's of the same kind.
              const std::string own = std::string(kShm) + "/attacker-" +
                                      std::to_string(getpid()) + "-" + std::to_string(planted++);
              const int made = e.directory ? mkdir(own.c_str(), a.mode)
                                           : close(open(own.c_str(), O_CREAT | O_RDWR, a.mode));
              if (made != 0 || symlink(own.c_str(), at.c_str()) != 0) return 2;
            } else if (e.directory) {
              if (mkdir(at.c_str(), a.mode) != 0) return 3;
            } else if (e.name.rfind("sem.", 0) == 0 && a.semaphoreCount >= 0) {
              sem_t* sem = sem_open(("/" + e.name.substr(4)).c_str(), O_CREAT | O_EXCL, a.mode,
                                    static_cast<unsigned>(a.semaphoreCount));
              if (sem == SEM_FAILED) return 4;
            } else {
              const int fd = open(at.c_str(), O_CREAT | O_EXCL | O_RDWR, a.mode);
              if (fd < 0 || ftruncate(fd, a.fileSize) != 0) return 5;
              if (a.lockType >= 0) {
                struct flock lock {};
                lock.l_type = a.lockType;
                lock.l_whence = SEEK_SET;
                lock.l_start = a.lockByte;
                lock.l_len = 1;
                if (fcntl(fd, F_OFD_SETLK, &lock) != 0) return 6;
              }
            }
          }
          // The attacker's own log of the same path text, its lock held.
          LogFile log = LogCreate(path_.c_str(), "attacker", 0, 0, 0);
          if (log != nullptr && LogLock(log) != 0) return 7;
          ready.Send();
          for (;;) pause();
        },
        attacker_);
    EXPECT_TRUE(ready.Receive(10s)) << a.name << ": the attacker did not get ready";
    return attacker;
  }

  // The victim's use of its log: two handles that exclude each other, a
  // second process of the victim that shares their lock, lines written.
  // 0 when all went as it should; the number of the first step that did not.
  int VictimUsesItsLog() {
    LogFile a = LogCreate(path_.c_str(), "victim", 200, LOG_TO_FILE, 0);
    LogFile b = LogCreate(path_.c_str(), "victim", 0, LOG_TO_FILE, 0);
    if (a == nullptr || b == nullptr) return 10;
    if (Log(a, nullptr, "one") != 1) return 11;
    if (LogLock(a) != 0) return 12;
    if (LogLock(b) != 258) return 13;
    const int other = RunInChild(
        [&] {
          LogFile c = LogCreate(path_.c_str(), nullptr, 0, 0, 0);
          const int result = c == nullptr ? 1 : LogLock(c) == 258 ? 0 : 2;
          LogDestroy(c);
          return result;
        },
        10s);
    if (other != 0) return 20 + other;
    if (LogUnlock(a) == 0 || LogUnlock(b) != 0) return 14;
    if (Log(b, nullptr, "two") != 1) return 15;
    LogDestroy(a);
    LogDestroy(b);
    return q5test::ReadFile(path_) == "victim       one\r\nvictim       two\r\n" ? 0 : 16;
  }

  q5test::TempDir dir_;
  unsigned victim_ = 0, attacker_ = 0;
  std::string path_;
};

TEST_F(LogOtherUser, PlantedObjectsNeitherBlockNorCrashNorJoinTheLock) {
  const Attack attacks[] = {
      // Another user's empty object, shared-locked as if a handle used it.
      {"empty object with a reader", false, 0, F_RDLCK, 1, 1, 0666},
      // Its creation lock held for ever.
      {"creation lock held", false, 4096, F_WRLCK, 0, -1, 0666},
      {"semaphore of count 0", false, 4096, F_RDLCK, 1, 0, 0666},
      {"semaphore of count 2", false, 4096, F_RDLCK, 1, 2, 0666},
      // A semaphore that the victim may not even open.
      {"private semaphore", false, 4096, -1, 0, 1, 0600},
      {"symbolic links", true, 4096, -1, 0, -1, 0777},
      {"objects open to all", false, 4096, -1, 0, 1, 0777},
  };
  const std::vector<ShmEntry> names = VictimNames();
  ASSERT_FALSE(names.empty()) << "the victim's lock left no trace in " << kShm;
  for (const Attack& a : attacks) {
    SCOPED_TRACE(a.name);
    auto attacker = StartAttacker(names, a);
    EXPECT_EQ(RunInChild([&] { return VictimUsesItsLog(); }, 15s, victim_), 0)
        << "(-" << SIGBUS << ": SIGBUS, " << q5test::kHung << ": hung)";
    attacker.reset();
    RemoveEntriesOf(attacker_);
    RemoveEntriesOf(victim_);
    std::remove(path_.c_str());
  }
}

TEST_F(LogOtherUser, ProcessesOfTheVictimStayTogetherWhenTheSquatterLeaves) {
  const std::vector<ShmEntry> names = VictimNames();
  ASSERT_FALSE(names.empty());
  auto attacker = StartAttacker(names, {"squat", false, 4096, -1, 0, 1, 0777});
  // A victim process takes the lock with the names squatted...
  q5test::Signal locked, done;
  ChildProcess holder(
      [&] {
        LogFile log = LogCreate(path_.c_str(), nullptr, 0, 0, 0);
        if (log == nullptr || LogLock(log) != 0) return 1;
        locked.Send();
        done.Receive();
        return LogUnlock(log) != 0 ? 0 : 2;
      },
      victim_);
  ASSERT_TRUE(locked.Receive());
  // ... the squatter goes away, and a later victim process meets that lock.
  attacker.reset();
  RemoveEntriesOf(attacker_);
  EXPECT_EQ(RunInChild(
                [&] {
                  LogFile log = LogCreate(path_.c_str(), nullptr, 0, 0, 0);
                  return log == nullptr ? 1 : LogLock(log) == 258 ? 0 : 2;
                },
                10s, victim_),
            0);
  done.Send();
  EXPECT_EQ(holder.Wait(), 0);
}

// Every name of the victim's sequence of lock directories made first by the
// other user: the victim's processes still log, through one lock, and the
// names freed later do not split it.
TEST_F(LogOtherUser, EveryNameSquattedStillLogsThroughOneLock) {
  std::vector<ShmEntry> names;
  for (int k = 0; k < 16; ++k) {
    const std::string name = "q5util-" + std::to_string(victim_);
    names.push_back({k == 0 ? name : name + "." + std::to_string(k), true});
  }
  auto attacker = StartAttacker(names, {"every name", false, 0, -1, 0, -1, 0777});
  EXPECT_EQ(RunInChild([&] { return VictimUsesItsLog(); }, 15s, victim_), 0);
  q5test::Signal locked, done;
  ChildProcess holder(
      [&] {
        LogFile log = LogCreate(path_.c_str(), nullptr, 0, 0, 0);
        if (log == nullptr || LogLock(log) != 0) return 1;
        locked.Send();
        done.Receive();
        return LogUnlock(log) != 0 ? 0 : 2;
      },
      victim_);
  ASSERT_TRUE(locked.Receive());
  attacker.reset();
  RemoveEntriesOf(attacker_);
  EXPECT_EQ(EntriesOf(attacker_).size(), 0u);
  EXPECT_EQ(RunInChild(
                [&] {
                  LogFile log = LogCreate(path_.c_str(), nullptr, 0, 0, 0);
                  return log == nullptr ? 1 : LogLock(log) == 258 ? 0 : 2;
                },
                10s, victim_),
            0);
  done.Send();
  EXPECT_EQ(holder.Wait(), 0);
}

// Two users writing one file have a lock each; every line still goes to the
// file in one appending write, so lines of both stay whole.
TEST_F(LogOtherUser, TwoUsersWritingOneFileKeepTheirLinesWhole) {
  constexpr int kLines = 1500;
  const auto text = [](int user, int n) {
    return std::to_string(user) + " " + std::to_string(n) + " " +
           std::string(n % 7 == 0 ? 30000 : 20 + n % 300, static_cast<char>('a' + n % 26)) + " end";
  };
  q5test::WriteTextFile(path_, "");
  ASSERT_EQ(chmod(path_.c_str(), 0666), 0);
  {
    std::vector<std::unique_ptr<ChildProcess>> writers;
    for (unsigned user : {victim_, attacker_}) {
      writers.push_back(std::make_unique<ChildProcess>(
          [&, user] {
            LogFile log = LogCreate(path_.c_str(), nullptr, 1000, LOG_TO_FILE, 0);
            if (log == nullptr) return 1;
            for (int n = 0; n < kLines; ++n) {
              if (Log(log, nullptr, text(static_cast<int>(user), n).c_str()) != 1) return 2;
            }
            LogDestroy(log);
            return 0;
          },
          user));
    }
    for (auto& w : writers) EXPECT_EQ(w->Wait(60s), 0);
  }
  std::map<unsigned, int> next;
  for (const std::string& line : q5test::SplitLines(q5test::ReadFile(path_))) {
    // A writer that looked at the file's end while the other user's line was
    // still on its way may have put a line break before its own line.
    if (line.empty()) continue;
    unsigned user = 0;
    int n = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "%u %d", &user, &n), 2) << line.substr(0, 80);
    ASSERT_EQ(line, text(static_cast<int>(user), n)) << "a line is not whole";
    ASSERT_EQ(n, next[user]++);
  }
  EXPECT_EQ(next[victim_], kLines);
  EXPECT_EQ(next[attacker_], kLines);
}

}  // namespace

#endif  // _WIN32
