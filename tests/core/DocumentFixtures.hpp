#pragma once
// Small documents written by tests: plain files, PDFs with real text and
// Office archives, some of them built to expand far beyond their size.
#include <zip.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>


namespace tessaloom::testing {

inline void writeFile(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The file's bytes; empty when it cannot be read.
inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A one-page PDF per text, each drawn with the standard Helvetica font.
inline std::string pdfOf(const std::vector<std::string>& pages, const std::string& mediaBox = "0 0 612 792") {
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
    std::string kids;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const auto pageID = 4 + 2 * i;
        kids += std::to_string(pageID) + " 0 R ";
        const auto stream = pages[i].empty() ? std::string() : "BT /F1 12 Tf 72 720 Td (" + pages[i] + ") Tj ET";
        objects.push_back("");  // placeholder keeps ids in step
        objects.back() = "<< /Type /Page /Parent 2 0 R /MediaBox [" + mediaBox + "] /Resources << /Font << /F1 3 0 R >> >> "
                         "/Contents " + std::to_string(pageID + 1) + " 0 R >>";
        objects.push_back("<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream");
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>";
    objects.insert(objects.begin() + 2, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    std::string out = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const auto xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (auto o : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

// The same PDF behind a password: its standard security handler's check
// value matches no empty password, so a reader asks for one.
inline std::string lockedPdfOf(const std::vector<std::string>& pages) {
    auto out = pdfOf(pages);
    const std::string hex32(64, 'A');
    const auto at = out.find("/Root 1 0 R >>");
    out.replace(at, 14, "/Root 1 0 R /Encrypt << /Filter /Standard /V 1 /R 2 /Length 40 /P -4 /O <" + hex32 +
                            "> /U <" + hex32 + "> >> /ID [<00112233445566778899AABBCCDDEEFF> "
                            "<00112233445566778899AABBCCDDEEFF>] >>");
    // As an encrypted file's streams are, it is no UTF-8 text.
    return out + "%\xE2\xE3\xCF\xD3\n";
}

// An Office file: a zip archive of the given members, each compressed.
inline void writeZip(const std::filesystem::path& path,
                     const std::vector<std::pair<std::string, std::string>>& members) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) throw std::runtime_error("zip_open failed");
    for (const auto& [name, data] : members) {
        auto* source = zip_source_buffer(archive, data.data(), data.size(), 0);
        zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE);
    }
    if (zip_close(archive) != 0) throw std::runtime_error("zip_close failed");
}

// A Word document as Word writes it: the package's content types and
// relations beside the body, each paragraph a list of runs. Word breaks a
// line into runs wherever formatting or the spelling check touches it, so a
// text can be whole in the document and in no single run of its XML.
inline void writeDocx(const std::filesystem::path& path, const std::vector<std::vector<std::string>>& paragraphs) {
    std::string body;
    for (const auto& runs : paragraphs) {
        body += "<w:p>";
        for (const auto& run : runs)
            body += "<w:r><w:rPr><w:lang w:val=\"ko-KR\"/></w:rPr><w:t xml:space=\"preserve\">" + run + "</w:t></w:r>";
        body += "</w:p>";
    }
    writeZip(path,
             {{"[Content_Types].xml",
               "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
               "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
               "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
               "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
               "<Override PartName=\"/word/document.xml\" "
               "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
               "</Types>"},
              {"_rels/.rels",
               "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
               "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
               "<Relationship Id=\"rId1\" "
               "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
               "Target=\"word/document.xml\"/></Relationships>"},
              {"word/document.xml",
               "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
               "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
                   body + "<w:sectPr/></w:body></w:document>"}});
}

// A zip archive whose every member is the same one compressed stream: the
// central directory lists `names`, all pointing at the data of one member
// holding `data`. Small on disk, it inflates to names × data.
inline void writeSharedStreamZip(const std::filesystem::path& path, const std::string& data,
                                 const std::vector<std::string>& names) {
    writeZip(path, {{names.front(), data}});
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const auto u16 = [&](std::size_t at) {
        return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                          static_cast<unsigned char>(bytes[at + 1]) << 8);
    };
    const auto u32 = [&](std::size_t at) { return std::uint32_t(u16(at)) | std::uint32_t(u16(at + 2)) << 16; };
    const auto put16 = [](std::string& out, std::size_t at, std::uint64_t v) {
        out[at] = static_cast<char>(v & 0xff);
        out[at + 1] = static_cast<char>((v >> 8) & 0xff);
    };
    const auto put32 = [&](std::string& out, std::size_t at, std::uint64_t v) {
        put16(out, at, v & 0xffff);
        put16(out, at + 2, v >> 16);
    };
    const auto end = bytes.size() - 22;  // the end record, written without a comment
    const std::size_t directory = u32(end + 16);
    const std::string entry = bytes.substr(directory, 46);
    std::string out = bytes.substr(0, directory);
    for (const auto& name : names) {
        auto e = entry;
        put16(e, 28, name.size());
        put16(e, 30, 0);
        put16(e, 32, 0);
        out += e + name;
    }
    auto record = bytes.substr(end, 22);
    put16(record, 8, names.size());
    put16(record, 10, names.size());
    put32(record, 12, out.size() - directory);
    put32(record, 16, directory);
    out += record;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << out;
}

}  // namespace tessaloom::testing
