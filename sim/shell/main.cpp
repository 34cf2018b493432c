// armsim [options] program [program args]: opens the program through the
// object-file library, runs it on the simulator and exits with its status.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <poll.h>
#include <stdio_ext.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "ofl/descriptor.h"
#include "ofl/errors.h"
#include "ofl/identify.h"
#include "ofl/targets.h"
#include "sim/shell/host_callbacks.h"
#include "sim/shell/monitor.h"
#include "sim/shell/sim_interface.h"
#include "utility/arg_vector.h"
#include "utility/files.h"

namespace {

const char *myname = "";
char set_later[] = "set-later";
char option_e[] = "-E";
char *default_sim_argv[] = {nullptr, option_e, set_later, nullptr};
// The simulator's argument vector: the default one, or the words of "-a".
char **sim_argv = default_sim_argv;
sim_descriptor simulator = 0;

constexpr const char REPORT_ADDRESS[] = "<https://armsim.invalid/bugs>";

[[noreturn]] void print_usage(bool help)
{
    std::FILE *out = help ? stdout : stderr;
    std::fprintf(out, "Usage: %s [options] program [program args]\n", myname);
    std::fputs("Options:\n"
               "-a args         Pass `args' to simulator.\n"
               "-m size         Set memory size of simulator, in bytes.\n"
               "-t              Perform instruction tracing.\n"
               "                Note: Very few simulators support tracing.\n"
               "-v              Verbose output.\n"
               "\n"
               "program args    Arguments to pass to simulated program.\n"
               "                Note: Very few simulators support this.\n"
               "\nTarget specific options:\n",
               out);
    sim_print_target_usage(help);
    if (help)
        std::printf("Report bugs to %s\n", REPORT_ADDRESS);
    std::exit(help ? 0 : 1);
}

// The options of the driver; a letter followed by ':' takes a value. The
// leading '+' stops the scan at the program name: every word after it is the
// program's.
constexpr const char OPTION_LETTERS[] = "+a:c:m:op:s:tv";

bool option_takes_value(char letter)
{
    const char *at = std::strchr(OPTION_LETTERS + 1, letter);
    return letter != ':' && at != nullptr && at[1] == ':';
}

// "--help" and "--version" among the options (before the program name, and
// not as the value of an option): the first of them answers at once.
void answer_help_or_version(int argc, char **argv)
{
    for (int i = 1; i < argc; i++) {
        const char *word = argv[i];
        if (std::strcmp(word, "--help") == 0)
            print_usage(true);
        if (std::strcmp(word, "--version") == 0) {
            std::printf("Qirn simulator %s%s\n", "(Plovd) ", "7.1");
            std::exit(0);
        }
        if (word[0] != '-' || word[1] == '\0' || std::strcmp(word, "--") == 0)
            return;  // the program name, or the end of the options
        for (const char *letter = word + 1; *letter != '\0'; letter++)
            if (option_takes_value(*letter)) {
                if (letter[1] == '\0')
                    i++;  // the value is the next word
                break;
            }
    }
}

// The "-m" value: a decimal number of bytes with an optional k, M or G
// suffix (binary multiples), from 64 KiB to 4 GiB, rounded down to a multiple
// of 8 (the monitor reports it as the top of memory, where stacks start).
// 4 GiB itself is the highest top that 32 bits hold, 4 GiB - 8.
bool parse_memory_size(const char *text, uint32_t *size)
{
    constexpr uint64_t low = 64 * 1024;
    constexpr uint64_t high = uint64_t{1} << 32;
    uint64_t value = 0;
    const char *at = text;
    for (; *at >= '0' && *at <= '9'; at++) {
        value = value * 10 + static_cast<uint64_t>(*at - '0');
        if (value > high)
            return false;
    }
    if (at == text)
        return false;
    unsigned shift = 0;
    switch (*at) {
    case 'k':
    case 'K':
        shift = 10;
        at++;
        break;
    case 'm':
    case 'M':
        shift = 20;
        at++;
        break;
    case 'g':
    case 'G':
        shift = 30;
        at++;
        break;
    default: break;
    }
    if (*at != '\0' || value > (high >> shift))
        return false;
    value <<= shift;
    if (value < low || value > high)
        return false;
    *size = static_cast<uint32_t>(std::min(value, high - 8) & ~uint64_t{7});
    return true;
}

// Descriptors 0-2 that the caller left closed get /dev/null, so that no host
// file the program opens takes the number of a standard stream (writes to
// descriptor 1 are console output).
void fill_standard_descriptors()
{
    for (int fd = 0; fd <= 2; fd++) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

// The signal that asked the run to stop: Ctrl-C (SIGINT), or SIGTERM and
// SIGHUP, with which test runners and terminals end a run they give up on.
volatile std::sig_atomic_t stop_signal = 0;
constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

void on_interrupt(int signal_number)
{
    if (stop_signal == 0)
        stop_signal = signal_number;
    if (sim_request_stop(simulator))
        return;
    constexpr char quit[] = "Quit!\n";
    ssize_t ignored = write(2, quit, sizeof quit - 1);
    (void)ignored;
    _exit(1);
}

// Pushes what is left of the console output to standard output and answers
// the host error number of a console write that failed during the run or
// now, or 0. After a stop signal, what is left (at most the stream's buffer,
// from the call the signal stopped) is written only when standard output can
// take it at once: its reader may never read again, and nothing may hold up
// the end of a run the user stopped. The interruption itself is no error.
int finish_console_output(bool stopped_by_signal)
{
    host_callbacks *cb = &default_host_callbacks;
    if (stopped_by_signal && __fpending(stdout) > 0) {
        pollfd output = {1, POLLOUT, 0};
        if (std::ferror(stdout) || ::poll(&output, 1, 0) != 1 || (output.revents & POLLOUT) == 0)
            __fpurge(stdout);
    }
    errno = 0;
    if (std::fflush(stdout) != 0 && cb->console_error == 0)
        cb->console_error = errno != 0 ? errno : EIO;
    if (std::ferror(stdout) && cb->console_error == 0)
        cb->console_error = EIO;
    if (stopped_by_signal && cb->console_error == EINTR)
        return 0;
    return cb->console_error;
}

}  // namespace

// The program's object file stays open until the process ends.
ofl_descriptor *program_file = nullptr;

int main(int argc, char **argv)
{
    fill_standard_descriptors();
    myname = file_name_tail(static_cast<const char *>(argv[0]));
    default_sim_argv[0] = argv[0];

    default_host_callbacks.setup(&default_host_callbacks);
    sim_attach_callbacks(&default_host_callbacks);

    argc = parse_swi_support(argc, argv);

    answer_help_or_version(argc, argv);

    bool trace = false;
    bool verbose = false;
    for (int option; (option = getopt(argc, argv, OPTION_LETTERS)) != -1;) {
        switch (option) {
        case 'a': {
            std::string text = std::string(argv[0]) + " " + optarg + " -E set-later";
            if (sim_argv != default_sim_argv)
                arg_vector_free(sim_argv);
            sim_argv = arg_vector_split(text.c_str());
            if (sim_argv == nullptr) {
                std::fprintf(stderr, "%s: out of memory\n", myname);
                return 1;
            }
            break;
        }
        case 'm': {
            uint32_t size = 0;
            if (!parse_memory_size(optarg, &size)) {
                std::fprintf(stderr,
                             "%s: invalid memory size '%s': give a decimal number of bytes, "
                             "optionally with a k, M or G suffix, from 64k to 4G\n",
                             myname, optarg);
                return 1;
            }
            sim_set_memory_size(size);
            break;
        }
        case 't': trace = true; break;
        case 'v': verbose = true; break;
        default: print_usage(false);
        }
    }
    if (optind >= argc)
        print_usage(false);
    const char *program = argv[optind];
    if (verbose)
        std::printf("%s %s\n", myname, program);

    ofl_descriptor *descriptor = program_file = ofl_open_input_file(program, nullptr);
    if (descriptor == nullptr) {
        std::fprintf(stderr, "%s: can't open %s: %s\n", myname, program, ofl_error_text(ofl_last_error()));
        return 1;
    }
    if (!ofl_identify_format(descriptor, kind_object)) {
        std::fprintf(stderr, "%s: can't load %s: %s\n", myname, program, ofl_error_text(ofl_last_error()));
        return 1;
    }

    // The instance start removes the options it takes from the vector it is
    // given: hand it a copy of the array, so that the words stay owned here.
    static std::vector<char *> instance_words;
    for (char **word = sim_argv; *word != nullptr; word++)
        instance_words.push_back(*word);
    static char big[] = "big";
    static char little[] = "little";
    instance_words.back() = descriptor->target->data_byte_order == order_big ? big : little;
    instance_words.push_back(nullptr);

    simulator = sim_start_instance(0, &default_host_callbacks, descriptor, instance_words.data());
    if (simulator == 0)
        return 1;
    if (!sim_load_program(simulator, program, descriptor))
        return 1;
    if (!sim_create_inferior(simulator, descriptor, argv + optind, nullptr))
        return 1;

    // No SA_RESTART: a stop signal must also end a run that waits for
    // console input or for a reader of its output.
    struct sigaction action = {};
    struct sigaction previous[std::size(STOP_SIGNALS)] = {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(STOP_SIGNALS); i++)
        sigaction(STOP_SIGNALS[i], &action, &previous[i]);
    if (trace) {
        while (!sim_trace_request(simulator)) {
        }
    } else {
        sim_run(simulator, 0);
    }
    for (size_t i = 0; i < std::size(STOP_SIGNALS); i++)
        sigaction(STOP_SIGNALS[i], &previous[i], nullptr);

    stop_reason reason;
    int detail = 0;
    sim_get_stop_reason(simulator, &reason, &detail);
    if (verbose)
        sim_print_info(simulator, 0);
    sim_end_instance(simulator, 0);

    int status = detail;
    bool stopped = false;
    switch (reason) {
    case sim_exited: break;
    case sim_stopped:
    case sim_signalled:
        stopped = detail != 0;
        // SIGTERM and SIGHUP end the run as Ctrl-C does, with the status of
        // a process that the signal ended.
        if (stopped && stop_signal != 0 && stop_signal != SIGINT) {
            detail = stop_signal;
            status = 128 + stop_signal;
        }
        break;
    default:
        if (reason <= sim_signalled)
            std::abort();
        break;
    }
    int output_error = finish_console_output(stop_signal != 0);
    if (stopped)
        std::fprintf(stderr, "program stopped with signal %d.\n", detail);
    if (output_error != 0) {
        std::fprintf(stderr, "%s: error writing standard output: %s\n", myname, std::strerror(output_error));
        if (status == 0)
            status = 1;
    }
    return status;
}
