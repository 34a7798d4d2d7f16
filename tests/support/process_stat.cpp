#include "process_stat.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace nixo::testing {

namespace {

// The fields of /proc/PID/stat after the program's name, which is in
// parentheses and may hold blanks: the state first (the third field).
std::vector<std::string> StatFields(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t name = stat.rfind(')');
  if (name == std::string::npos) return {};
  std::istringstream rest(stat.substr(name + 1));
  std::vector<std::string> fields;
  for (std::string field; rest >> field;) fields.push_back(field);
  return fields;
}

}  // namespace

char ProcessState(pid_t pid) {
  const std::vector<std::string> fields = StatFields(pid);
  return fields.empty() ? '?' : fields[0][0];
}

long CpuTicks(pid_t pid) {
  // utime and stime, the 14th and 15th fields.
  const std::vector<std::string> fields = StatFields(pid);
  return fields.size() > 12 ? std::stol(fields[11]) + std::stol(fields[12]) : -1;
}

}  // namespace nixo::testing
