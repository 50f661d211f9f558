// motion_pingpong_bench: each library call measured beside the bare code it wraps, in one binary.
#include <fcntl.h>
#include <semaphore.h>
#include <signal.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "CNamedSemaphore.h"
#include "Motion.h"
#include "MotionRecord.h"
#include "SensorTag.h"

namespace {

void BM_SensorTagGetMotion(benchmark::State& state)
{
    SensorTag tag;
    Motion mot;
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the library's loop idiom
        mot = tag.getMotion();
        benchmark::DoNotOptimize(mot);
    }
}
BENCHMARK(BM_SensorTagGetMotion);

// The plainest code for the same reading: copy the 12 bytes, decode six little-endian signed
// counts with the same arithmetic, store them in the same Motion.
void decodePlainly(const uint8_t* source, Motion& mot)
{
    uint8_t raw[motion_record::kSize];
    std::memcpy(raw, source, sizeof raw);
    mot.gyro.x = static_cast<float>(static_cast<int16_t>(raw[0] | raw[1] << 8) / 131.0);
    mot.gyro.y = static_cast<float>(static_cast<int16_t>(raw[2] | raw[3] << 8) / 131.0);
    mot.gyro.z = static_cast<float>(static_cast<int16_t>(raw[4] | raw[5] << 8) / 131.0);
    mot.acc.x = static_cast<float>(static_cast<int16_t>(raw[6] | raw[7] << 8) / 16384.0);
    mot.acc.y = static_cast<float>(static_cast<int16_t>(raw[8] | raw[9] << 8) / 16384.0);
    mot.acc.z = static_cast<float>(static_cast<int16_t>(raw[10] | raw[11] << 8) / 16384.0);
}

bool sameReading(const Motion& a, const Motion& b)
{
    return a.gyro.x == b.gyro.x && a.gyro.y == b.gyro.y && a.gyro.z == b.gyro.z && a.acc.x == b.acc.x &&
           a.acc.y == b.acc.y && a.acc.z == b.acc.z;
}

void BM_DecodeBaseline(benchmark::State& state)
{
    const uint8_t* source = motion_record::kFixed;
    Motion mot;
    {
        SensorTag tag;
        const Motion expected = tag.getMotion();
        decodePlainly(source, mot);
        if (!sameReading(mot, expected)) {
            state.SkipWithError("the baseline decodes another reading than SensorTag::getMotion");
            return;
        }
    }
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the library's loop idiom
        // Hidden from the optimiser on every pass, so the copy and the decoding are really done.
        benchmark::DoNotOptimize(source);
        decodePlainly(source, mot);
        benchmark::DoNotOptimize(mot);
    }
}
BENCHMARK(BM_DecodeBaseline);

// Names unique to this process, so runs beside other benchmarks or the program never meet.
char wrapped_name[64];
char raw_name[64];
// The files glibc keeps the names in, removed by the signal handler with the async-signal-safe
// unlink(): an interrupted run must leave no name behind.
char wrapped_file[96];
char raw_file[96];

void removeNamesAndDie(int sig)
{
    (void)unlink(wrapped_file);
    (void)unlink(raw_file);
    (void)signal(sig, SIG_DFL);
    (void)raise(sig);
}

void makeNames()
{
    const long pid = static_cast<long>(getpid());
    (void)std::snprintf(wrapped_name, sizeof wrapped_name, "/motion_pingpong_bench.%ld.wrapped", pid);
    (void)std::snprintf(raw_name, sizeof raw_name, "/motion_pingpong_bench.%ld.raw", pid);
    (void)std::snprintf(wrapped_file, sizeof wrapped_file, "/dev/shm/sem.%s", wrapped_name + 1);
    (void)std::snprintf(raw_file, sizeof raw_file, "/dev/shm/sem.%s", raw_name + 1);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        (void)signal(sig, removeNamesAndDie);
    }
}

// Made on first use and destroyed at the end of main: its destructor prints a line, which then
// comes once, after the table, and never inside a measurement.
std::unique_ptr<CNamedSemaphore> wrapped;

void BM_NamedSemaphorePostWait(benchmark::State& state)
{
    if (!wrapped) {
        wrapped = std::make_unique<CNamedSemaphore>(wrapped_name, 0);
    }
    CNamedSemaphore& sem = *wrapped;
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the library's loop idiom
        sem.increment();
        sem.decrement();
    }
}
BENCHMARK(BM_NamedSemaphorePostWait);

void BM_RawSemPostWait(benchmark::State& state)
{
    sem_t* sem = sem_open(raw_name, O_CREAT | O_EXCL, 0600, 0U);
    if (sem == SEM_FAILED) {
        state.SkipWithError("sem_open failed");
        return;
    }
    sem_unlink(raw_name);   // the handle stays valid; nothing is left behind from here on
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the library's loop idiom
        sem_post(sem);
        sem_wait(sem);
    }
    int left = -1;
    if (sem_getvalue(sem, &left) != 0 || left != 0) {
        state.SkipWithError("sem_post or sem_wait failed");
    }
    sem_close(sem);
}
BENCHMARK(BM_RawSemPostWait);

}  // namespace

int main(int argc, char** argv)
{
    makeNames();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::AddCustomContext("motion_pingpong build type", MOTION_PINGPONG_BUILD_TYPE[0] != '\0'
                                                                  ? MOTION_PINGPONG_BUILD_TYPE
                                                                  : "none (not optimised)");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    wrapped.reset();
    return 0;
}
