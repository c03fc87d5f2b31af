#include "konvo/run_files.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "konvo/image_store.h"
#include "konvo/temp_file.h"

FILE* MY_FILE = nullptr;
FILE* MY_FILE2 = nullptr;
FILE* MY_FILE3 = nullptr;

namespace {

std::vector<std::string> OUTPUT_FILES;

void close_stream(FILE*& stream)
{
    if (stream) std::fclose(stream);
    stream = nullptr;
}

}  // namespace

void note_output_file(const char* name)
{
    OUTPUT_FILES.push_back(name);
}

void fail_run()
{
    close_stream(MY_FILE);
    close_stream(MY_FILE2);
    close_stream(MY_FILE3);
    remove_temp_file();
    for (const std::string& name : OUTPUT_FILES) std::remove(name.c_str());
    OUTPUT_FILES.clear();
    release_banks();
    std::fflush(stdout);
    std::exit(1);
}
