// One log line appended through the deliverables' log file against the C
// library's and the system's own open, append and close.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "Shared/logfile.h"
#include "bench/bench_support.h"

namespace tes::bench {
namespace {

// All three benchmarks write these same bytes, so they differ only in how they write them.
constexpr char kLine[] = "Record 1234: caption runs past the end of the record\n";

void LogAppend(benchmark::State& state) {
  // Constructed outside the loop, so the time covers Append alone.
  CLogFile log(PcPath(ScratchDirectory()) + "\\", "TYCND.LOG", kMaxLogSize);
  for (auto _ : state) log.Append(kLine);
}

void FopenFwriteFclose(benchmark::State& state) {
  const std::string path = (ScratchDirectory() / "stdio.log").string();
  for (auto _ : state) {
    // Opened and closed on every pass, so both are part of the time.
    std::FILE* file = std::fopen(path.c_str(), "ab");
    if (!file) state.SkipWithError("open failed");
    // SkipWithError does not leave the loop body, so this check keeps a null file from fwrite and
    // fclose.
    if (file) {
      std::fwrite(kLine, 1, std::strlen(kLine), file);
      std::fclose(file);
    }
  }
}

void OpenWriteClose(benchmark::State& state) {
  const std::string path = (ScratchDirectory() / "posix.log").string();
  for (auto _ : state) {
    // The first pass may create the file; later ones append to it.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) state.SkipWithError("open failed");
    if (fd >= 0) {
      benchmark::DoNotOptimize(::write(fd, kLine, std::strlen(kLine)));
      ::close(fd);
    }
  }
}

// bench/goals.cpp compares LogAppend with each of the other two by these names.
BENCHMARK(LogAppend)->Unit(benchmark::kMicrosecond);
BENCHMARK(FopenFwriteFclose)->Unit(benchmark::kMicrosecond);
BENCHMARK(OpenWriteClose)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tes::bench
