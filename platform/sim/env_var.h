// Setting and clearing environment variables in tests, in both builds (the
// Windows C runtime has no setenv).
#pragma once
#include <cstdlib>
#include <string>

namespace tes::sim {

inline void SetEnvVar(const std::string& name, const std::string& value) {
#if defined(_WIN32)
  ::_putenv_s(name.c_str(), value.c_str());
#else
  ::setenv(name.c_str(), value.c_str(), 1);
#endif
}

inline void UnsetEnvVar(const std::string& name) {
#if defined(_WIN32)
  ::_putenv_s(name.c_str(), "");  // an empty value removes the variable
#else
  ::unsetenv(name.c_str());
#endif
}

}  // namespace tes::sim
