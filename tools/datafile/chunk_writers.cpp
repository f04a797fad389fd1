// The word positions come from the runner's layout header, so the writer and
// the reader cannot drift apart.
#include "chunk_writers.h"

#include <stdexcept>

#include "writer.h"

void WriteHeaderChunk(DataFileWriter& w, const HeaderSpec& h)
{
    using namespace header_word;
    const int v = h.bytecode_version;
    if (v < 0 || v > 255) throw std::invalid_argument("byte-code version must be 0 to 255");
    if (v < 8 && !h.room_order.empty())
        throw std::invalid_argument("below byte-code version 8 the room order overlaps the header's names: give no rooms");
    w.BeginChunk(h.tag);
    w.U32((h.debugging_disabled ? 1u : 0u) | uint32_t(v) << 8);
    w.Str(h.file_name);
    w.Str(h.config_name);
    w.U32(h.instance_id_start);
    w.U32(h.tile_id_start);
    w.I32(h.game_id);
    for (int i = 0; i < 4; ++i) {
        // Below version 8 the room count shares the identifier's last word.
        w.U32(v < 8 && i == 3 ? 0 : h.identifier[i]);
    }
    w.Str(h.game_name);
    w.U32(h.major);
    w.U32(h.minor);
    w.U32(h.release);
    w.U32(h.build);
    if (v >= 8) {
        w.I32(h.window_width);
        w.I32(h.window_height);
        w.U32(h.info_flags);
        w.U32(0);
        for (int i = 0; i < 4; ++i) w.U32(h.usage_identifier[i]);
        w.U32(0);
        w.U32(0);
        if (v >= 10) w.Str(h.display_name);
        if (v >= 11) {
            w.U32(uint32_t(h.value64));
            w.U32(uint32_t(h.value64 >> 32));
        }
        if (v >= 12) {
            w.U32(uint32_t(h.feature_mask));
            w.U32(uint32_t(h.feature_mask >> 32));
        }
        if (v >= 13) w.U32(h.word30);
        if (v >= 14) w.U32(h.debugger_port);
        w.U32(uint32_t(h.room_order.size()));
        for (int32_t room : h.room_order) w.I32(room);
        if (v >= 14 && h.major >= 2) {
            for (int i = 0; i < kTrailerSkipped; ++i) w.U32(0);
            w.F32(h.frame_rate);
            w.U32(h.usage_report);
            for (int i = 0; i < 4; ++i) w.U32(h.trailer_identifier[i]);
        }
    }
    w.EndChunk();
}

namespace {

void WriteConstants(DataFileWriter& w, const OptionsSpec& o)
{
    w.U32(uint32_t(o.constants.size()));
    for (const auto& [name, value] : o.constants) {
        w.Str(name);
        if (value) w.Str(*value);
        else w.NoStr();
    }
}

void WriteText(DataFileWriter& w, const std::string& text)
{
    if (text.empty()) w.NoStr();
    else w.Str(text);
}

}  // namespace

void WriteOptionsChunk(DataFileWriter& w, const OptionsSpec& o)
{
    w.BeginChunk(tags::OPTN);
    if (o.new_layout) {
        w.U32(options_word::kNewLayoutMarker);
        w.U32(o.version);
        w.U32(o.flags);
        w.U32(0);
        w.I32(o.int4);
        w.U32(o.window_colour);
        w.I32(o.colour_depth);
        w.I32(o.resolution);
        w.I32(o.refresh_rate);
        w.I32(o.int9);
        w.I32(o.int10);
        w.U32(0);
        w.U32(0);
        WriteText(w, o.text);
        w.U32(o.flag14);
    } else {
        for (const OldOptionsWord& word : kOldOptionsLayout) {
            switch (word.kind) {
            case OldOptionWord::Skip: w.U32(0); break;
            case OldOptionWord::Bit: w.U32((o.flags >> word.bit) & 1u); break;
            case OldOptionWord::Int4: w.I32(o.int4); break;
            case OldOptionWord::Int9: w.I32(o.int9); break;
            case OldOptionWord::Int10: w.I32(o.int10); break;
            case OldOptionWord::WindowColour: w.U32(o.window_colour); break;
            case OldOptionWord::Depth: w.I32(o.colour_depth); break;
            case OldOptionWord::Resolution: w.I32(o.resolution); break;
            case OldOptionWord::Rate: w.I32(o.refresh_rate); break;
            case OldOptionWord::Text: WriteText(w, o.text); break;
            case OldOptionWord::Flag14: w.U32(o.flag14); break;
            }
        }
    }
    WriteConstants(w, o);
    w.EndChunk();
}

void WriteLanguageChunk(DataFileWriter& w, const LanguageSpec& spec)
{
    w.BeginChunk(tags::LANG);
    w.U32(0);
    w.U32(uint32_t(spec.languages.size()));
    w.U32(uint32_t(spec.entry_ids.size()));
    for (const std::string& id : spec.entry_ids) w.Str(id);
    for (const LanguageSpec::Entry& language : spec.languages) {
        if (language.texts.size() != spec.entry_ids.size())
            throw std::invalid_argument("language " + language.name + " has " + std::to_string(language.texts.size()) +
                                        " texts for " + std::to_string(spec.entry_ids.size()) + " entries");
        w.Str(language.name);
        w.Str(language.region);
        for (const std::string& text : language.texts) w.Str(text);
    }
    w.EndChunk();
}

void WriteEmptyAssetChunk(DataFileWriter& w, uint32_t tag)
{
    w.BeginChunk(tag);
    w.U32(0);
    if (tag == tags::FONT)
        for (uint16_t code = 0; code < 256; ++code) w.U16(code);
    w.EndChunk();
}
