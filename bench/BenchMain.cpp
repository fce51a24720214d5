// Benchmarks run against a throw-away HOME, so that a user's default preset
// cannot change what is measured and no start-up line lands in their log.

#include "support/TestHome.h"

#include <benchmark/benchmark.h>

int main(int argc, char** argv)
{
    kesta::test::useFreshHome();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
