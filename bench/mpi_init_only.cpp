// The baseline of bench/memory.sh: a process that only starts and stops MPI, so that its peak resident size
// is what the library alone costs a rank.

#include <mpi.h>

int main(int argc, char *argv[])
{
    MPI_Init(&argc, &argv);
    MPI_Finalize();
    return 0;
}
