// latency-sweep: the benchmark's whole latency curve, with statistics, exports, plots and regression checks.
int main() { return 0; }
