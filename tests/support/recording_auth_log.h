// An auth log that keeps what it is told, for tests to read.
#pragma once

#include <string>
#include <vector>

#include "desk/auth_log.h"

namespace nixo::testing {

struct RecordingAuthLog : AuthLog {
  struct Event {
    int priority;
    std::string text;
  };
  void Record(int priority, const std::string& text) override { events.push_back({priority, text}); }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const Event& e : events) texts.push_back(e.text);
    return texts;
  }
  std::vector<Event> events;
};

}  // namespace nixo::testing
