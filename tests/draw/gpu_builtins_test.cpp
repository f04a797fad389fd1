// The gpu_ built-ins: every setter reaches its getter, wrong counts report
// their texts, blend modes map both ways, fog keeps its colour and range when
// disabled, and the state survives a round trip through a ds map.
#include <cstring>

#include "data/ds/ds_engine.h"
#include "data/ds/ds_map.h"
#include "gfx/device/gpu_state.h"
#include "three_d_fixture.h"

namespace {

using GpuBuiltins = ThreeDTest;

// Each row calls a setter, checks its result, then reads the value straight back through the
// getter, so a later row cannot hide an earlier failure. The rows share one state that is not
// reset between them.
TEST_F(GpuBuiltins, EachSetterIsReadBackByItsGetter)
{
    // Some rows use different spellings for setter and getter, such as gpu_set_texrepeat with
    // gpu_get_tex_repeat, so they also show that both names reach the same value. The 0.4 given to
    // gpu_set_zwriteenable reads back as 0, because a small fraction does not count as true. The
    // biases 0.5 and -1.25 are exact in a float, so an exact comparison works for them.
    const struct {
        const char* setter;
        std::vector<double> args;
        const char* getter;
        std::vector<double> getter_args;
        double expected;
    } kCases[] = {
        {"gpu_set_blendenable", {0}, "gpu_get_blendenable", {}, 0},
        {"gpu_set_ztestenable", {1}, "gpu_get_ztestenable", {}, 1},
        {"gpu_set_zfunc", {3}, "gpu_get_zfunc", {}, 3},
        {"gpu_set_zwriteenable", {0.4}, "gpu_get_zwriteenable", {}, 0},
        {"gpu_set_cullmode", {2}, "gpu_get_cullmode", {}, 2},
        {"gpu_set_alphatestenable", {1}, "gpu_get_alphatestenable", {}, 1},
        {"gpu_set_alphatestref", {128}, "gpu_get_alphatestref", {}, 128},
        {"gpu_set_alphatestfunc", {5}, "gpu_get_alphatestfunc", {}, 5},
        {"gpu_set_texfilter", {0}, "gpu_get_texfilter", {}, 0},
        {"gpu_set_tex_filter_ext", {3, 1}, "gpu_get_tex_filter_ext", {3}, 1},
        {"gpu_set_texrepeat", {1}, "gpu_get_tex_repeat", {}, 1},
        {"gpu_set_texrepeat_ext", {2, 0}, "gpu_get_texrepeat_ext", {2}, 0},
        {"gpu_set_tex_mip_filter", {2}, "gpu_get_tex_mip_filter", {}, 2},
        {"gpu_set_tex_mip_filter_ext", {5, 1}, "gpu_get_tex_mip_filter_ext", {5}, 1},
        {"gpu_set_tex_mip_bias", {0.5}, "gpu_get_tex_mip_bias", {}, 0.5},
        {"gpu_set_tex_mip_bias_ext", {7, -1.25}, "gpu_get_tex_mip_bias_ext", {7}, -1.25},
        {"gpu_set_tex_min_mip", {2}, "gpu_get_tex_min_mip", {}, 2},
        {"gpu_set_tex_min_mip_ext", {1, 3}, "gpu_get_tex_min_mip_ext", {1}, 3},
        {"gpu_set_tex_max_mip", {4}, "gpu_get_tex_max_mip", {}, 4},
        {"gpu_set_tex_max_mip_ext", {1, 6}, "gpu_get_tex_max_mip_ext", {1}, 6},
        {"gpu_set_tex_max_aniso", {8}, "gpu_get_tex_max_aniso", {}, 8},
        {"gpu_set_tex_max_aniso_ext", {4, 2}, "gpu_get_tex_max_aniso_ext", {4}, 2},
        {"gpu_set_tex_mip_enable", {1}, "gpu_get_tex_mip_enable", {}, 1},
        {"gpu_set_tex_mip_enable_ext", {6, 2}, "gpu_get_tex_mip_enable_ext", {6}, 2},
        {"gpu_set_blendmode_ext", {3, 9}, "gpu_get_blendmode_dest", {}, 9},
        {"gpu_set_blendmode_ext_sepalpha", {5, 6, 7, 8}, "gpu_get_blendmode_destalpha", {}, 8},
    };
    // The plain numbers of a row are wrapped as real RValues because CallValues takes script
    // values. An empty getter_args means a getter without parameters, while the _ext getters get
    // their stage index there.
    for (const auto& c : kCases) {
        std::vector<RValue> args;
        for (double a : c.args) args.push_back(RValue_MakeReal(a));
        RValue r = CallValues(c.setter, args);
        // A setter hands -1 back to the script even when it succeeds, so -1 is no sign of failure
        // here.
        EXPECT_EQ(r.val, -1) << c.setter;
        std::vector<RValue> getter_args;
        for (double a : c.getter_args) getter_args.push_back(RValue_MakeReal(a));
        RValue got = CallValues(c.getter, getter_args);
        EXPECT_EQ(got.val, c.expected) << c.setter << " -> " << c.getter;
    }
    // Errors pile up over the whole table and are checked once. The stage check after this relies
    // on row order: gpu_set_tex_mip_enable gave stage 5 the value 1, then the _ext row changed
    // stage 6 to 2, so stage 5 must still read 1.
    EXPECT_TRUE(g_3d_errors.empty()) << LastError();
    // The stage setters leave the other stages alone.
    EXPECT_EQ(Real("gpu_get_tex_mip_enable_ext", {5}), 1);
}

// The texts are compared in full, because scripts' authors see them word for word. The name inside
// a text can differ from the name called: gpu_set_tex_filter reports as gpu_set_texfilter(), and
// gpu_get_colourwriteenable as gpu_get_colorwriteenable_r().
TEST_F(GpuBuiltins, WrongArgumentCountsReportTheirTextsAndChangeNothing)
{
    // The first text is split after \x0c because the letter a is a hex digit. In one literal the
    // escape would swallow it and yield another character, so the two halves must stay separate.
    const struct {
        const char* name;
        int argc;
        const char* text;
    } kCases[] = {
        {"gpu_set_ztestenable", 2, "gpu_set_ztestenable() - wrong number of parameters (takes a single true\x0c" "alse parameter)"},
        {"gpu_set_zfunc", 0, "gpu_set_zfunc() - should be passed a single parameter"},
        {"gpu_set_fog", 2, "gpu_set_fog() - wrong number of parameters (parameters are (enable, color, start, end))"},
        {"gpu_set_blendmode_ext", 3, "gpu_set_blendmode_ext() - should be passed two parameters"},
        {"gpu_set_blendmode_ext_sepalpha", 2, "gpu_set_blendmode_ext_sepalpha() - should be passed four parameters"},
        {"gpu_set_colorwriteenable", 3, "gpu_set_colourwriteenable() - should be passed four parameters"},
        {"gpu_set_tex_filter", 2, "gpu_set_texfilter() - should be passed a single parameter"},
        {"gpu_set_tex_max_aniso", 0, "gpu_set_texmaxaniso() - should be passed a single parameter"},
        {"gpu_set_texrepeat_ext", 1, "gpu_set_texrepeat_ext() - incorrect number of parameters, should be (stage,repeat)"},
        {"gpu_set_tex_max_mip_ext", 3, "gpu_set_texmaxmip_ext() - incorrect number of parameters, should be (stage,maxmip)"},
        {"gpu_get_blendmode", 1, "gpu_get_blendmode() - shouldn't take any arguments"},
        {"gpu_get_colourwriteenable", 1, "gpu_get_colorwriteenable_r() - shouldn't take any arguments"},
        {"gpu_get_tex_mip_bias", 1, "gpu_get_texmipbias() - shouldn't take any parameters"},
        {"gpu_get_texfilter_ext", 0, "gpu_get_texfilter_ext() - wrong number of arguments - should take stage index"},
        {"gpu_get_tex_min_mip_ext", 2, "gpu_get_texminmip_ext() - incorrect number of parameters, should take stage index"},
        {"gpu_get_tex_max_aniso_ext", 0, "gpu_get_texmaxaniso_ext() - should take stage index"},
        {"gpu_set_state", 0, "gpu_set_state() - wrong number of arguments - should take ds_map"},
    };
    for (const auto& c : kCases) {
        // Clearing before the call makes the size check below mean one message from this row,
        // neither none nor two.
        g_3d_errors.clear();
        // Every argument is a 1, a value the setters would accept, so the count is the only thing
        // wrong with the call.
        std::vector<RValue> args(size_t(c.argc), RValue_MakeReal(1));
        CallValues(c.name, args);
        // This has to be an ASSERT, since the next checks index element 0 and would read past an
        // empty vector.
        ASSERT_EQ(g_3d_errors.size(), 1u) << c.name;
        EXPECT_EQ(g_3d_errors[0].text, c.text);
        EXPECT_FALSE(g_3d_errors[0].fatal) << c.name;
    }
    // The first row passed two ones to gpu_set_ztestenable. Had the setter stored its first
    // argument before checking the count, this state would read 1.
    EXPECT_EQ(GPUState::GetRenderState(GPU_ZENABLE), 0u);
}

// A mode is turned into four factors when set, and the getter works back from the factors to a
// mode. Factors that match no mode give -1.
TEST_F(GpuBuiltins, BlendModesMapToFactorsAndBack)
{
    // The mode column counts only when sepalpha is empty. Mode 7 is unknown and reads back as 0,
    // the normal mode. The factors 5, 6, 5, 6 also read as 0 and 5, 2, 5, 2 as 1, but 5, 6, 5, 2
    // gives -1, because the alpha pair must fit the mode as well as the colour pair.
    const struct {
        std::vector<double> sepalpha;  // empty: gpu_set_blendmode(mode)
        double mode;
        double expected;
    } kCases[] = {
        {{}, 1, 1}, {{}, 2, 2}, {{}, 3, 3}, {{}, 0, 0}, {{}, 7, 0},
        {{5, 6, 5, 6}, 0, 0}, {{5, 6, 5, 2}, 0, -1}, {{5, 2, 5, 2}, 0, 1}, {{9, 10, 9, 10}, 0, -1},
    };
    for (const auto& c : kCases) {
        if (c.sepalpha.empty()) Call("gpu_set_blendmode", {c.mode});
        else Call("gpu_set_blendmode_ext_sepalpha", {c.sepalpha[0], c.sepalpha[1], c.sepalpha[2], c.sepalpha[3]});
        EXPECT_EQ(Real("gpu_get_blendmode"), c.expected) << c.mode << " / " << c.sepalpha.size();
    }
    // Mode 1 is checked at factor level too, so a matching pair of wrong tables in setter and
    // getter would not pass unnoticed.
    Call("gpu_set_blendmode", {1});
    EXPECT_EQ(ArrayCall("gpu_get_blendmode_ext_sepalpha"), (std::vector<double>{5, 2, 5, 2}));
    // State 33 follows whether the alpha factors differ from the colour factors. After 5, 2, 5, 2
    // the pairs are equal and it is 0. After 5, 6, 5, 2 they differ and it becomes 1.
    EXPECT_EQ(GPUState::GetRenderState(33), 0u);
    Call("gpu_set_blendmode_ext_sepalpha", {5, 6, 5, 2});
    EXPECT_EQ(GPUState::GetRenderState(33), 1u);
}

TEST_F(GpuBuiltins, ArrayFormsTakeExactlyTheirValues)
{
    // The single argument is an array holding all four values. The script colour 0x0000FF has red
    // in its low byte, and the getter answers in device order with full alpha, so it comes back as
    // 0xFFFF0000.
    CallValues("gpu_set_fog", {Array({1, 0x0000FF, 10, 200})});
    EXPECT_EQ(ArrayCall("gpu_get_fog"), (std::vector<double>{1, 0xFFFF0000u, 10, 200}));
    // Three values are one short of the four needed, so the call is refused with a text of its
    // own, different from the one for a wrong argument count.
    CallValues("gpu_set_fog", {Array({1, 2, 3})});
    EXPECT_EQ(LastError(), "gpu_set_fog() - invalid array (must be 4 values)");
    CallValues("gpu_set_blendmode_ext", {Array({1})});
    EXPECT_EQ(LastError(), "gpu_set_blendmode_ext() - invalid array (must be 2 values)");
    // Two or more values: the first two count.
    CallValues("gpu_set_blendmode_ext", {Array({3, 4, 99})});
    EXPECT_EQ(ArrayCall("gpu_get_blendmode_ext"), (std::vector<double>{3, 4}));
    // The four flags are packed into one mask with the first in bit 0, so 1, 0, 1, 0 gives 1 + 4 =
    // 5. The getter unpacks the mask into the same four values.
    CallValues("gpu_set_colourwriteenable", {Array({1, 0, 1, 0})});
    EXPECT_EQ(GPUState::GetRenderState(GPU_COLORWRITEENABLE), 5u);
    EXPECT_EQ(ArrayCall("gpu_get_colorwriteenable"), (std::vector<double>{1, 0, 1, 0}));
}

TEST_F(GpuBuiltins, DisabledFogKeepsColourAndRange)
{
    Call("gpu_set_fog", {1, 0x00FF00, 5, 50});
    // With enable at 0 the other three arguments are ignored, so only the flag changes. The getter
    // must still show the green, 5 and 50 of the first call.
    Call("gpu_set_fog", {0, 0x0000FF, 99, 999});
    EXPECT_EQ(ArrayCall("gpu_get_fog"), (std::vector<double>{0, 0xFF00FF00u, 5, 50}));
}

TEST_F(GpuBuiltins, StageAndAnisotropyOutOfRangeChangeNothing)
{
    // Stage 9 lies beyond the last stage, 7. The setter ignores it without an error, and the
    // getters answer with a fixed value that depends on the getter: 0 for the filter, -1 for the
    // mip bias.
    Call("gpu_set_texfilter_ext", {9, 0});
    EXPECT_TRUE(g_3d_errors.empty());
    EXPECT_EQ(Real("gpu_get_texfilter_ext", {9}), 0);
    EXPECT_EQ(Real("gpu_get_tex_mip_bias_ext", {-1}), -1);
    // The capture must exist before the two calls below, as their message is looked for in the
    // console text.
    ErrorConsoleCapture log;
    // Taken before both calls, this value shows afterwards that neither was stored. 0 and 17 lie
    // just outside the allowed 1 to 16, one through the all-stage setter and one through the stage
    // setter.
    const uint32_t before = GPUState::GetSamplerState(3, 8);
    Call("gpu_set_tex_max_aniso", {0});
    Call("gpu_set_tex_max_aniso_ext", {3, 17});
    EXPECT_EQ(GPUState::GetSamplerState(3, 8), before);
    EXPECT_NE(log.Text().find("gpu_set_tex_max_aniso() - value must be between 1 and 16"), std::string::npos);
}

TEST_F(GpuBuiltins, StateMapRestoresTheWholeState)
{
    // These values cover a float render state, a float sampler value and a whole-number sampler
    // value, on different stages, so the map has to carry each kind.
    Call("gpu_set_fog", {1, 0x123456, 2.5, 75});
    Call("gpu_set_tex_mip_bias_ext", {4, 0.75});
    Call("gpu_set_texrepeat_ext", {6, 1});
    const int map = int(Real("gpu_get_state"));
    CDS_Map* m = DS_Map_Get(map);
    ASSERT_NE(m, nullptr);
    // The exact size catches a state that is added to or dropped from the map. Sampler keys end in
    // their stage digit, as in magfilter0 to magfilter7, while render keys such as fogstart have
    // none.
    EXPECT_EQ(m->Size(), 98);
    for (const char* key : {"magfilter0", "magfilter7", "mipmip0", "mipmip7", "sepalphaenable", "fogstart"}) {
        RValue k = RValue_MakeUndefined();
        RValue_SetString(&k, key);
        EXPECT_NE(m->Find(&k), nullptr) << key;
        RValue_Free(&k);
    }
    // Only the two wanted arrays are copied and later compared. They must be saved before the
    // calls below overwrite the state.
    GPUStateRecord saved;
    std::memcpy(saved.wanted_render, GPUState::Record().wanted_render, sizeof saved.wanted_render);
    std::memcpy(saved.wanted_sampler, GPUState::Record().wanted_sampler, sizeof saved.wanted_sampler);

    // Each call changes something the saved copy holds, so the comparison can pass only if
    // gpu_set_state really writes it back. Fog loses just its enable flag here, since a disabling
    // call keeps colour and range.
    Call("gpu_set_fog", {0, 0, 0, 0});
    Call("gpu_set_blendmode", {3});
    Call("gpu_set_tex_mip_bias", {-2});
    Call("gpu_set_texrepeat", {0});
    Call("gpu_set_state", {double(map)});
    EXPECT_TRUE(g_3d_errors.empty()) << LastError();
    // The comparison is on raw bytes, so floats such as 2.5 and 0.75 must survive the trip through
    // the map's real values bit for bit.
    EXPECT_EQ(std::memcmp(saved.wanted_render, GPUState::Record().wanted_render, sizeof saved.wanted_render), 0);
    EXPECT_EQ(std::memcmp(saved.wanted_sampler, GPUState::Record().wanted_sampler, sizeof saved.wanted_sampler), 0);
}

TEST_F(GpuBuiltins, StateMapKeysPickStagesAndSkipTheRest)
{
    // The map is filled by hand with a few keys, so it also shows that a partial map is accepted
    // and that unknown keys raise no error.
    const DsIndex map = DS_Map_Create();
    DS_Map_AddReal(map, "maxaniso12", 3);     // stage out of range: skipped
    DS_Map_AddReal(map, "addressu", 0);       // no digits: stage 0
    DS_Map_AddReal(map, "mipbias5", 1.5);     // a float sampler value
    DS_Map_AddReal(map, "fogend", 42.5);      // a float render value
    DS_Map_AddReal(map, "nonsense", 7);
    DS_Map_AddReal(map, "maxaniso99999999999999999999", 3);  // long digit runs do not wrap round
    Call("gpu_set_state", {double(map)});
    EXPECT_TRUE(g_3d_errors.empty()) << LastError();
    // All eight stages must still hold 16. Reading maxaniso12 as stage 1, or letting the long
    // digit run wrap into 0 to 7, would leave a 3 in one of them.
    for (int stage = 0; stage < 8; ++stage) EXPECT_EQ(GPUState::GetSamplerState(stage, 8), 16u) << stage;
    EXPECT_EQ(GPUState::GetSamplerState(0, GPU_SAMP_ADDRESSU), 0u);
    // Stage 1 keeps its 1, so a key without digits means stage 0 alone and not every stage.
    EXPECT_EQ(GPUState::GetSamplerState(1, GPU_SAMP_ADDRESSU), 1u);
    EXPECT_EQ(Real("gpu_get_tex_mip_bias_ext", {5}), 1.5);
    // Render states are kept as 32-bit words, so the float's bits are copied out with memcpy. A
    // numeric conversion would turn the bit pattern into a huge number instead of 42.5.
    float end = 0;
    const uint32_t bits = GPUState::GetRenderState(GPU_FOGEND);
    std::memcpy(&end, &bits, 4);
    EXPECT_EQ(end, 42.5f);
    Call("gpu_set_state", {12345});
    EXPECT_EQ(LastError(), "gpu_set_state() - ds_map index is invalid");
}

TEST_F(GpuBuiltins, PushAndPopRestoreTheState)
{
    Call("gpu_set_cullmode", {1});
    // The push has to come between the two cull mode calls: it keeps the 1, the next call makes it
    // 2, and the pop must bring the 1 back.
    Call("gpu_push_state");
    Call("gpu_set_cullmode", {2});
    Call("gpu_pop_state");
    EXPECT_EQ(Real("gpu_get_cullmode"), 1);
}

TEST_F(GpuBuiltins, RegistrationFollowsTheGeneration)
{
    // The fixture starts with the newer set of names, so the gpu_ names exist and the older
    // drawing names do not.
    EXPECT_TRUE(Exists("gpu_set_fog"));
    EXPECT_TRUE(Exists("matrix_stack_push"));
    EXPECT_TRUE(Exists("draw_light_get"));
    EXPECT_FALSE(Exists("draw_enable_alphablend"));
    EXPECT_FALSE(Exists("d3d_draw_block"));
    // The mask drops the top byte, so only the white colour itself is compared.
    EXPECT_EQ(GR_Draw_GetColour() & 0xFFFFFF, 0xFFFFFFu);

    // Registering with false swaps the sets. The newer names must be gone afterwards, so the new
    // registration has to replace the old one and not add to it.
    Register(false);
    for (const char* name : {"draw_flush", "draw_texture_flush", "draw_enable_alphablend", "Vandu_EnableAlphaBlend",
                             "matrix_build", "d3d_draw_block", "d3d_light_enable", "d3d_set_lighting"})
        EXPECT_TRUE(Exists(name)) << name;
    for (const char* name : {"gpu_set_fog", "gpu_get_state", "matrix_stack_push", "draw_light_get", "draw_set_lighting"})
        EXPECT_FALSE(Exists(name)) << name;
}

}  // namespace
