// SPDX-License-Identifier: MIT
// The event-log reports on POSIX: the journal's native protocol, the syslog
// fallback, and nothing at all without either socket.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <regex>
#include <string>
#include <vector>

#include "log/log_support.h"
#include "q5util.h"

namespace {

using Texts = std::vector<std::string>;

TEST(EventLog, JournalThenSyslogThenNothing) {
  q5test::TempDir dir;
  q5test::EventReceiver events;
  const std::string missing = dir / "missing/x.log";
  const std::string report = "Could not create log file: " + missing + " from application name: ";
  // A message with a line break survives the journal's framing.
  const std::string app = "two\nlines";
  EXPECT_EQ(LogCreate(missing.c_str(), app.c_str(), 0, LOG_TO_FILE, 0), nullptr);
  EXPECT_EQ(events.Take(), Texts{report + app});

  events.StopJournal();
  EXPECT_EQ(LogCreate(missing.c_str(), "app", 0, LOG_TO_FILE, 0), nullptr);
  const Texts datagrams = events.TakeSyslogDatagrams();
  ASSERT_EQ(datagrams.size(), 1u);
  const std::regex syslog(R"(<11>[A-Z][a-z]{2} [ 123]\d \d\d:\d\d:\d\d Log File: )");
  EXPECT_TRUE(std::regex_search(datagrams[0], syslog, std::regex_constants::match_continuous))
      << datagrams[0];
  EXPECT_EQ(datagrams[0].substr(datagrams[0].find(": ") + 2), report + "app");

  events.StopSyslog();
  EXPECT_EQ(LogCreate(missing.c_str(), "app", 0, LOG_TO_FILE, 0), nullptr);
  EXPECT_EQ(events.Take(), Texts{});
}

}  // namespace

#endif
