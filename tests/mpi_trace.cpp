// mpitrace: a layer on the MPI profiling interface, preloaded (LD_PRELOAD) into the latency binary under test.
//
// Every MPI call the program makes lands here first and goes on to the library through its PMPI_ name. The
// layer is steered by environment variables that only it reads:
//   TRACE_DIR            write one line per call, in call order, to TRACE_DIR/rank<N>.trace
//   TRACE_TAG_UB         report this value as the MPI_TAG_UB attribute of MPI_COMM_WORLD
//   TRACE_SEND_DELAY_US  spin this many microseconds before every MPI_Send
//
// A line names the call and its arguments, e.g.
//   MPI_Send dest=1 tag=0 count=8 MPI_CHAR MPI_COMM_WORLD content=a buffers=apart
//   MPI_Recv source=1 tag=1000 count=8 MPI_CHAR MPI_COMM_WORLD received=8 content=a buffers=apart
// where content=a means every byte sent (or received, after the receive) is the character a, and
// buffers=apart that the bytes of the call do not overlap those of the last call the other way (a send's of
// the last receive, a receive's of the last send).

#include <mpi.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

FILE *trace_file = nullptr;
int reported_tag_ub = 0;
std::chrono::microseconds send_delay{0};

long environment_number(const char *name)
{
    const char *text = std::getenv(name);
    return text == nullptr ? 0 : std::strtol(text, nullptr, 10);
}

void open_trace(int rank)
{
    const char *dir = std::getenv("TRACE_DIR");
    if (dir == nullptr) {
        return;
    }
    const std::string path = std::string(dir) + "/rank" + std::to_string(rank) + ".trace";
    trace_file = std::fopen(path.c_str(), "w");
    if (trace_file == nullptr) {
        std::perror(path.c_str());
        std::abort();
    }
}

__attribute__((format(printf, 1, 2))) void trace(const char *format, ...)
{
    if (trace_file != nullptr) {
        va_list arguments;
        va_start(arguments, format);
        std::vfprintf(trace_file, format, arguments);
        va_end(arguments);
        std::fputc('\n', trace_file);
    }
}

const char *comm_name(MPI_Comm comm)
{
    return comm == MPI_COMM_WORLD ? "MPI_COMM_WORLD" : "comm=other";
}

const char *datatype_name(MPI_Datatype datatype)
{
    return datatype == MPI_CHAR ? "MPI_CHAR" : "datatype=other";
}

const char *content_name(const void *buf, int count)
{
    const char *bytes = static_cast<const char *>(buf);
    return std::all_of(bytes, bytes + std::max(count, 0), [](char c) { return c == 'a'; }) ? "content=a"
                                                                                           : "content=other";
}

// The bytes of a message buffer, to tell whether sends and receives share one.
struct ByteRange {
    const char *begin = nullptr;
    const char *end = nullptr;
};
ByteRange last_send;
ByteRange last_receive;

ByteRange bytes_of(const void *buf, int count, MPI_Datatype datatype)
{
    int type_size = 0;
    PMPI_Type_size(datatype, &type_size);
    const char *begin = static_cast<const char *>(buf);
    return {begin, begin + static_cast<long>(std::max(count, 0)) * type_size};
}

const char *buffers_name(const ByteRange &mine, const ByteRange &other)
{
    return mine.begin < other.end && other.begin < mine.end ? "buffers=shared" : "buffers=apart";
}

void busy_delay()
{
    const auto until = std::chrono::steady_clock::now() + send_delay;
    while (std::chrono::steady_clock::now() < until) {
    }
}

}  // namespace

int MPI_Init(int *argc, char ***argv)
{
    const int result = PMPI_Init(argc, argv);
    int rank = 0;
    PMPI_Comm_rank(MPI_COMM_WORLD, &rank);
    reported_tag_ub = static_cast<int>(environment_number("TRACE_TAG_UB"));
    send_delay = std::chrono::microseconds(environment_number("TRACE_SEND_DELAY_US"));
    open_trace(rank);
    trace("MPI_Init");
    return result;
}

int MPI_Comm_size(MPI_Comm comm, int *size)
{
    trace("MPI_Comm_size %s", comm_name(comm));
    return PMPI_Comm_size(comm, size);
}

int MPI_Comm_rank(MPI_Comm comm, int *rank)
{
    trace("MPI_Comm_rank %s", comm_name(comm));
    return PMPI_Comm_rank(comm, rank);
}

int MPI_Comm_get_attr(MPI_Comm comm, int comm_keyval, void *attribute_val, int *flag)
{
    trace("MPI_Comm_get_attr %s %s", comm_name(comm), comm_keyval == MPI_TAG_UB ? "MPI_TAG_UB" : "keyval=other");
    if (comm_keyval == MPI_TAG_UB && reported_tag_ub > 0) {
        // The attribute's value is a pointer to the int, as the library itself hands it out.
        *static_cast<int **>(attribute_val) = &reported_tag_ub;
        *flag = 1;
        return MPI_SUCCESS;
    }
    return PMPI_Comm_get_attr(comm, comm_keyval, attribute_val, flag);
}

int MPI_Barrier(MPI_Comm comm)
{
    trace("MPI_Barrier %s", comm_name(comm));
    return PMPI_Barrier(comm);
}

int MPI_Send(const void *buf, int count, MPI_Datatype datatype, int dest, int tag, MPI_Comm comm)
{
    last_send = bytes_of(buf, count, datatype);
    trace("MPI_Send dest=%d tag=%d count=%d %s %s %s %s", dest, tag, count, datatype_name(datatype), comm_name(comm),
          content_name(buf, count), buffers_name(last_send, last_receive));
    busy_delay();
    return PMPI_Send(buf, count, datatype, dest, tag, comm);
}

int MPI_Recv(void *buf, int count, MPI_Datatype datatype, int source, int tag, MPI_Comm comm, MPI_Status *status)
{
    MPI_Status own_status;
    MPI_Status *filled = status == MPI_STATUS_IGNORE ? &own_status : status;
    const int result = PMPI_Recv(buf, count, datatype, source, tag, comm, filled);
    int received = 0;
    PMPI_Get_count(filled, datatype, &received);
    last_receive = bytes_of(buf, count, datatype);
    trace("MPI_Recv source=%d tag=%d count=%d %s %s received=%d %s %s", source, tag, count, datatype_name(datatype),
          comm_name(comm), received, content_name(buf, received), buffers_name(last_receive, last_send));
    return result;
}

double MPI_Wtime()
{
    trace("MPI_Wtime");
    return PMPI_Wtime();
}

int MPI_Finalize()
{
    trace("MPI_Finalize");
    if (trace_file != nullptr) {
        std::fclose(trace_file);
        trace_file = nullptr;
    }
    return PMPI_Finalize();
}
