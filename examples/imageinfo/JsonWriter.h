#pragma once
// A small streaming JSON writer: nested objects and arrays, two-space indentation, strings escaped
// as RFC 8259 asks. Enough for printing a record; it does not check that calls are balanced.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

class JsonWriter {
public:
    explicit JsonWriter(std::FILE* out) : m_out(out) {}

    void beginObject(std::string_view key = {}) { open(key, '{'); }
    void endObject() { close('}'); }
    void beginArray(std::string_view key = {}) { open(key, '['); }
    void endArray() { close(']'); }

    void string(std::string_view key, std::string_view value) {
        prefix(key);
        quoted(value);
    }
    void number(std::string_view key, double value) {
        prefix(key);
        // JSON has no infinities or NaN.
        if (!std::isfinite(value)) {
            std::fputs("null", m_out);
            return;
        }
        std::fprintf(m_out, "%.10g", value);
    }
    void boolean(std::string_view key, bool value) {
        prefix(key);
        std::fputs(value ? "true" : "false", m_out);
    }
    void null(std::string_view key) {
        prefix(key);
        std::fputs("null", m_out);
    }
    // Ends the document with a newline.
    void finish() { std::fputc('\n', m_out); }

private:
    void open(std::string_view key, char bracket) {
        prefix(key);
        std::fputc(bracket, m_out);
        ++m_depth;
        m_first = true;
    }
    void close(char bracket) {
        --m_depth;
        if (!m_first) newline();
        std::fputc(bracket, m_out);
        m_first = false;
    }
    // The separator before an element, its indentation and its key (inside objects).
    void prefix(std::string_view key) {
        if (m_depth > 0) {
            if (!m_first) std::fputc(',', m_out);
            newline();
        }
        m_first = false;
        if (!key.empty()) {
            quoted(key);
            std::fputs(": ", m_out);
        }
    }
    void newline() {
        std::fputc('\n', m_out);
        for (int i = 0; i < m_depth; ++i) std::fputs("  ", m_out);
    }
    void quoted(std::string_view text) {
        std::fputc('"', m_out);
        for (const char c : text) {
            const auto u = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                std::fputc('\\', m_out);
                std::fputc(c, m_out);
            } else if (u < 0x20) {
                std::fprintf(m_out, "\\u%04x", u);
            } else {
                std::fputc(c, m_out);  // UTF-8 passes through
            }
        }
        std::fputc('"', m_out);
    }

    std::FILE* m_out;
    int m_depth = 0;
    bool m_first = true;
};
