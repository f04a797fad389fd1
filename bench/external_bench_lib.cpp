// The export the external-call benchmark calls.
extern "C" __attribute__((visibility("default"))) double bench_add(double a, double b) { return a + b; }
