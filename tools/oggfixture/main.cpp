// oggfixture OUT RATE CHANNELS FRAMES HERTZ AMPLITUDE
// Writes FRAMES frames of a sine at HERTZ (the right channel at 1.5 x HERTZ)
// as an Ogg Vorbis file, for the audio tests.
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Without flush, libogg hands out a page only once enough data has gathered; with flush it also
// gives up a partly filled one. Returns false at the first short write.
bool write_pages(ogg_stream_state* stream, FILE* out, bool flush)
{
    ogg_page page;
    while (flush ? ogg_stream_flush(stream, &page) : ogg_stream_pageout(stream, &page)) {
        if (std::fwrite(page.header, 1, size_t(page.header_len), out) != size_t(page.header_len)) return false;
        if (std::fwrite(page.body, 1, size_t(page.body_len), out) != size_t(page.body_len)) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 7) {
        std::fprintf(stderr, "usage: oggfixture OUT RATE CHANNELS FRAMES HERTZ AMPLITUDE\n");
        return 2;
    }
    const long rate = std::atol(argv[2]);
    const int channels = std::atoi(argv[3]);
    const long frames = std::atol(argv[4]);
    const double hertz = std::atof(argv[5]);
    const double amplitude = std::atof(argv[6]);
    // Text that is not a number reads as 0, so this test also turns it away for the rate, channels
    // and frames.
    if (rate <= 0 || channels < 1 || channels > 2 || frames <= 0) {
        std::fprintf(stderr, "oggfixture: bad parameters\n");
        return 2;
    }
    FILE* out = std::fopen(argv[1], "wb");
    if (!out) {
        std::fprintf(stderr, "oggfixture: cannot write %s\n", argv[1]);
        return 1;
    }

    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, channels, rate, 0.5f) != 0) {
        std::fprintf(stderr, "oggfixture: encoder set-up failed\n");
        return 1;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 12345);  // fixed serial: the same bytes every build

    ogg_packet header, header_comment, header_code;
    vorbis_analysis_headerout(&dsp, &comment, &header, &header_comment, &header_code);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &header_comment);
    ogg_stream_packetin(&stream, &header_code);
    // The three headers are flushed on their own because Vorbis in Ogg requires the audio to start
    // on a fresh page.
    bool ok = write_pages(&stream, out, true);

    const long chunk = 1024;
    // The condition includes done == frames to allow one last pass with n = 0. For 2500 frames n
    // runs 1024, 1024, 452, 0, after which done is 2501 and the loop ends.
    for (long done = 0; ok && done <= frames;) {
        const long n = frames - done < chunk ? frames - done : chunk;
        if (n > 0) {
            float** buffer = vorbis_analysis_buffer(&dsp, int(n));
            for (long i = 0; i < n; ++i) {
                // Time comes from the frame's index in the whole file, so the wave runs on without
                // a jump between chunks.
                const double t = double(done + i) / double(rate);
                for (int c = 0; c < channels; ++c)
                    buffer[c][i] = float(amplitude * std::sin(2.0 * M_PI * hertz * (c == 0 ? 1.0 : 1.5) * t));
            }
        }
        // A count of 0 tells the encoder that the input has ended, so it can finish its last
        // blocks and mark the end of the stream.
        vorbis_analysis_wrote(&dsp, int(n));
        done += n > 0 ? n : 1;  // n == 0 marks the end once
        // A chunk may complete no block, one or several, so blocks are drained until none is
        // ready.
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            // No packet is taken here, as packets come out through the bitrate calls below.
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                // After a failed write nothing more is written, and the outer loop stops once the
                // ready blocks are drained.
                ok = ok && write_pages(&stream, out, false);
            }
        }
    }
    ok = ok && write_pages(&stream, out, true);

    // Cleared in reverse order of set-up: the block and the encoder state depend on info, which
    // goes last.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    // Closing writes out what is still buffered, so a full disk may show only here.
    if (std::fclose(out) != 0) ok = false;
    if (!ok) {
        std::fprintf(stderr, "oggfixture: write failed\n");
        return 1;
    }
    return 0;
}
