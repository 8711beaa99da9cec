// latency-mpi-version: prints the MPI library's own version string (MPI_Get_library_version) from rank 0, as the
// library writes it, then a line "MPI standard N.M". latency-sweep starts it once per sweep under the same launcher
// and words as the benchmark, so that the files name the library the ranks really loaded, whatever the launcher's
// own version says.
#include <mpi.h>

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    MPI_Init(&argc, &argv);
    int rank = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    if (rank == 0) {
        char text[MPI_MAX_LIBRARY_VERSION_STRING] = {};
        int length = 0;
        MPI_Get_library_version(text, &length);
        while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == ' ')) {
            text[--length] = '\0';
        }
        int major = 0;
        int minor = 0;
        MPI_Get_version(&major, &minor);
        std::printf("%s\nMPI standard %d.%d\n", text, major, minor);
    }
    MPI_Finalize();
    return 0;
}
