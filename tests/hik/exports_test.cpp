// The module's export table holds exactly the two entry points.

#include <elf.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

// Names of the defined symbols in the symbol tables of the given type (SHT_DYNSYM for the
// exports, SHT_SYMTAB for everything the file defines) of an ELF file of either class: a 32-bit
// build's module is ELFCLASS32.
template <typename Ehdr, typename Shdr, typename Sym>
std::set<std::string> symbolsOf(const std::vector<char>& image, std::uint32_t tableType,
                                bool globalOnly) {
    std::set<std::string> names;
    Ehdr header;
    std::memcpy(&header, image.data(), sizeof(header));
    std::vector<Shdr> sections(header.e_shnum);
    std::memcpy(sections.data(), image.data() + header.e_shoff, header.e_shnum * sizeof(Shdr));
    for (const Shdr& section : sections) {
        if (section.sh_type != tableType)
            continue;
        const char* strings = image.data() + sections[section.sh_link].sh_offset;
        for (std::size_t offset = 0; offset + sizeof(Sym) <= section.sh_size;
             offset += sizeof(Sym)) {
            Sym symbol;
            std::memcpy(&symbol, image.data() + section.sh_offset + offset, sizeof(symbol));
            // The binding is the high nibble of st_info in both classes.
            const int binding = ELF64_ST_BIND(symbol.st_info);
            if (symbol.st_shndx == SHN_UNDEF || symbol.st_name == 0)
                continue;
            const bool global =
                binding == STB_GLOBAL || binding == STB_WEAK || binding == STB_GNU_UNIQUE;
            if (globalOnly && !global)
                continue;
            names.insert(strings + symbol.st_name);
        }
    }
    return names;
}

std::set<std::string> definedSymbols(const char* path, std::uint32_t tableType, bool globalOnly) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> image((std::istreambuf_iterator<char>(file)), {});
    if (image.size() < sizeof(Elf64_Ehdr) || std::memcmp(image.data(), ELFMAG, SELFMAG) != 0)
        return {};
    // The class the build's own programs have: a module of the other width is no export table
    // this build's host could use.
    const unsigned char expected = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
    if (static_cast<unsigned char>(image[EI_CLASS]) != expected)
        return {};
    if (expected == ELFCLASS64)
        return symbolsOf<Elf64_Ehdr, Elf64_Shdr, Elf64_Sym>(image, tableType, globalOnly);
    return symbolsOf<Elf32_Ehdr, Elf32_Shdr, Elf32_Sym>(image, tableType, globalOnly);
}

TEST(ModuleExports, ExactlyCameraCreateAndCameraDelete) {
    EXPECT_EQ(definedSymbols(LXCAM_MODULE_PATH, SHT_DYNSYM, true),
              (std::set<std::string>{"Camera_Create", "Camera_Delete"}));
}

// Nothing in the module looks the tables up, so only a whole-archive link keeps them in it
// (and so built at load and released at unload).
TEST(ModuleExports, TheModuleHoldsTheDisplayNameTables) {
    const std::set<std::string> defined = definedSymbols(LXCAM_MODULE_PATH, SHT_SYMTAB, false);
    for (const char* table : {"CameraTypeNames", "CameraStateNames", "PixelFormatNames"}) {
        EXPECT_EQ(defined.count(table), 1u) << table;
    }
}

}  // namespace
