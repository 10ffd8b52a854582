// Build-time tool: turns a data file into a C++ source file holding it as a
// constant byte array.  embed INPUT OUTPUT.cpp SYMBOL
#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: embed INPUT OUTPUT.cpp SYMBOL\n");
        return 2;
    }
    FILE* in = std::fopen(argv[1], "rb");
    if (!in) {
        std::perror(argv[1]);
        return 1;
    }
    std::vector<unsigned char> data;
    int c;
    while ((c = std::fgetc(in)) != EOF) data.push_back(static_cast<unsigned char>(c));
    std::fclose(in);
    FILE* out = std::fopen(argv[2], "w");
    if (!out) {
        std::perror(argv[2]);
        return 1;
    }
    std::fprintf(out, "// Generated from %s by embed; do not edit.\n#include <cstddef>\n", argv[1]);
    std::fprintf(out, "extern const unsigned char %s[];\nextern const std::size_t %s_size;\n", argv[3],
                 argv[3]);
    std::fprintf(out, "const std::size_t %s_size = %zu;\n", argv[3], data.size());
    std::fprintf(out, "alignas(16) const unsigned char %s[%zu] = {", argv[3], data.empty() ? 1 : data.size());
    for (size_t i = 0; i < data.size(); ++i) std::fprintf(out, "%s%u,", i % 24 ? "" : "\n", data[i]);
    if (data.empty()) std::fprintf(out, "0");
    std::fprintf(out, "\n};\n");
    return std::fclose(out) == 0 ? 0 : 1;
}
