// libepoxy, opened when the first GL device is made: a headless run that
// never draws maps neither it nor the GL libraries it opens, and its start
// skips the library's ~3,500 relocations (over half the dynamic loader's
// work). The GL code includes this header in place of <epoxy/gl.h>; each gl
// name it uses calls through the library's own dispatch pointer, found once
// with the others by GLLibrary_Load.
#pragma once

#include <epoxy/gl.h>

#include <string>

// The gl functions the device uses, without their prefix.
#define GL_LIBRARY_FUNCTIONS(X) \
    X(ActiveTexture) \
    X(AttachShader) \
    X(BindAttribLocation) \
    X(BindBuffer) \
    X(BindFramebuffer) \
    X(BindRenderbuffer) \
    X(BindSampler) \
    X(BindTexture) \
    X(BindVertexArray) \
    X(BlendColor) \
    X(BlendFunc) \
    X(BlitFramebuffer) \
    X(BufferData) \
    X(BufferSubData) \
    X(CheckFramebufferStatus) \
    X(Clear) \
    X(ClearColor) \
    X(ClearDepth) \
    X(ClearStencil) \
    X(ClientWaitSync) \
    X(ColorMask) \
    X(CompileShader) \
    X(CreateProgram) \
    X(CreateShader) \
    X(CullFace) \
    X(DeleteBuffers) \
    X(DeleteFramebuffers) \
    X(DeleteProgram) \
    X(DeleteRenderbuffers) \
    X(DeleteSamplers) \
    X(DeleteShader) \
    X(DeleteSync) \
    X(DeleteTextures) \
    X(DeleteVertexArrays) \
    X(DepthFunc) \
    X(DepthMask) \
    X(DepthRange) \
    X(Disable) \
    X(DisableVertexAttribArray) \
    X(DrawArrays) \
    X(DrawBuffers) \
    X(Enable) \
    X(EnableVertexAttribArray) \
    X(FenceSync) \
    X(Flush) \
    X(FramebufferRenderbuffer) \
    X(FramebufferTexture2D) \
    X(FrontFace) \
    X(GenBuffers) \
    X(GenFramebuffers) \
    X(GenRenderbuffers) \
    X(GenSamplers) \
    X(GenTextures) \
    X(GenVertexArrays) \
    X(GetActiveUniform) \
    X(GetError) \
    X(GetIntegerv) \
    X(GetInternalformativ) \
    X(GetProgramInfoLog) \
    X(GetProgramiv) \
    X(GetShaderInfoLog) \
    X(GetShaderiv) \
    X(GetString) \
    X(GetTexImage) \
    X(GetUniformLocation) \
    X(LinkProgram) \
    X(MapBufferRange) \
    X(PixelStorei) \
    X(PolygonMode) \
    X(ReadPixels) \
    X(RenderbufferStorage) \
    X(RenderbufferStorageMultisample) \
    X(SamplerParameteri) \
    X(Scissor) \
    X(ShaderSource) \
    X(StencilFunc) \
    X(StencilMask) \
    X(StencilOp) \
    X(TexImage2D) \
    X(TexParameteri) \
    X(TexSubImage2D) \
    X(Uniform1f) \
    X(Uniform1fv) \
    X(Uniform1i) \
    X(Uniform1iv) \
    X(Uniform2fv) \
    X(Uniform2iv) \
    X(Uniform3fv) \
    X(Uniform3iv) \
    X(Uniform4fv) \
    X(Uniform4iv) \
    X(UniformMatrix2fv) \
    X(UniformMatrix3fv) \
    X(UniformMatrix4fv) \
    X(UnmapBuffer) \
    X(UseProgram) \
    X(VertexAttrib4f) \
    X(VertexAttribPointer) \
    X(Viewport) \
    X(ViewportIndexedf)

// A table of addresses inside libepoxy, one field for each name in GL_LIBRARY_FUNCTIONS and then
// the two queries. The fields have no initial values: ResolveGL fills them by symbol name and sets
// g_gl_library only once every lookup has succeeded, so code that reads through that pointer never
// meets a half-filled table. The fields are not the driver's functions, so finding them needs no
// GL context; calling through them does.
struct GLLibrary {
// libepoxy exports each gl entry as a variable holding a function pointer, not as a function.
// decltype(epoxy_glClear) is therefore already a pointer type, and the added star makes the field
// the address of that variable. The extra level matters because libepoxy's variable starts at a
// resolver stub and is overwritten with the driver's function on the first call. A copy of its
// value taken at load time would keep going through the stub. decltype does not evaluate its
// operand, so this makes no link-time reference to the library.
#define GL_LIBRARY_ENTRY(name) decltype(epoxy_gl##name)* name;
    // The same list drives the lookups in ResolveGL, so a name added to it gains both a field and
    // a lookup, and a failed lookup fails the whole load. The gl macros further down are written
    // by hand and need a matching pair of lines. Without them the name keeps the meaning
    // <epoxy/gl.h> gave it, which refers to the library's symbol directly and would need the
    // library at link time.
    GL_LIBRARY_FUNCTIONS(GL_LIBRARY_ENTRY)
#undef GL_LIBRARY_ENTRY
    decltype(&epoxy_gl_version) gl_version;
    // The two queries are ordinary functions in libepoxy, so the address found for the symbol can
    // be called as it is. That is why their types come from &function, with no second star, and
    // why their macros at the end do not dereference.
    decltype(&epoxy_has_gl_extension) has_gl_extension;
};

// Set by the first load that succeeds; the gl names below read through it.
extern const GLLibrary* g_gl_library;

// Opens the library and finds every entry, once for the process; null (and
// the reason in *error) when the library or an entry is missing.
const GLLibrary* GLLibrary_Load(std::string* error);
// The file name GLLibrary_Load opens; a test points it elsewhere before the first load.
void GLLibrary_SetName(const char* name);  // [for tests]

// Every gl name the device uses, and the two queries, through the entries.
#undef glActiveTexture
// The #undef before each of these drops the macro <epoxy/gl.h> made for the same name. In
// glActiveTexture(GL_TEXTURE0) the field gives the address of libepoxy's variable, the star reads
// the function pointer it holds at that moment, and the arguments then call it. Nothing checks
// g_gl_library, which is null until a load succeeds, so GLLibrary_Load must have returned non-null
// before any gl name is used. The macros take no parameters and replace the bare name wherever
// this header is included, even where it is not a call.
#define glActiveTexture (*g_gl_library->ActiveTexture)
#undef glAttachShader
#define glAttachShader (*g_gl_library->AttachShader)
#undef glBindAttribLocation
#define glBindAttribLocation (*g_gl_library->BindAttribLocation)
#undef glBindBuffer
#define glBindBuffer (*g_gl_library->BindBuffer)
#undef glBindFramebuffer
#define glBindFramebuffer (*g_gl_library->BindFramebuffer)
#undef glBindRenderbuffer
#define glBindRenderbuffer (*g_gl_library->BindRenderbuffer)
#undef glBindSampler
#define glBindSampler (*g_gl_library->BindSampler)
#undef glBindTexture
#define glBindTexture (*g_gl_library->BindTexture)
#undef glBindVertexArray
#define glBindVertexArray (*g_gl_library->BindVertexArray)
#undef glBlendColor
#define glBlendColor (*g_gl_library->BlendColor)
#undef glBlendFunc
#define glBlendFunc (*g_gl_library->BlendFunc)
#undef glBlitFramebuffer
#define glBlitFramebuffer (*g_gl_library->BlitFramebuffer)
#undef glBufferData
#define glBufferData (*g_gl_library->BufferData)
#undef glBufferSubData
#define glBufferSubData (*g_gl_library->BufferSubData)
#undef glCheckFramebufferStatus
#define glCheckFramebufferStatus (*g_gl_library->CheckFramebufferStatus)
#undef glClear
#define glClear (*g_gl_library->Clear)
#undef glClearColor
#define glClearColor (*g_gl_library->ClearColor)
#undef glClearDepth
#define glClearDepth (*g_gl_library->ClearDepth)
#undef glClearStencil
#define glClearStencil (*g_gl_library->ClearStencil)
#undef glClientWaitSync
#define glClientWaitSync (*g_gl_library->ClientWaitSync)
#undef glColorMask
#define glColorMask (*g_gl_library->ColorMask)
#undef glCompileShader
#define glCompileShader (*g_gl_library->CompileShader)
#undef glCreateProgram
#define glCreateProgram (*g_gl_library->CreateProgram)
#undef glCreateShader
#define glCreateShader (*g_gl_library->CreateShader)
#undef glCullFace
#define glCullFace (*g_gl_library->CullFace)
#undef glDeleteBuffers
#define glDeleteBuffers (*g_gl_library->DeleteBuffers)
#undef glDeleteFramebuffers
#define glDeleteFramebuffers (*g_gl_library->DeleteFramebuffers)
#undef glDeleteProgram
#define glDeleteProgram (*g_gl_library->DeleteProgram)
#undef glDeleteRenderbuffers
#define glDeleteRenderbuffers (*g_gl_library->DeleteRenderbuffers)
#undef glDeleteSamplers
#define glDeleteSamplers (*g_gl_library->DeleteSamplers)
#undef glDeleteShader
// Deleting a shader that is still attached only marks it, and GL frees it along with the program.
// link in gl_programs.cpp depends on this when it deletes both shaders straight after linking.
#define glDeleteShader (*g_gl_library->DeleteShader)
#undef glDeleteSync
#define glDeleteSync (*g_gl_library->DeleteSync)
#undef glDeleteTextures
#define glDeleteTextures (*g_gl_library->DeleteTextures)
#undef glDeleteVertexArrays
#define glDeleteVertexArrays (*g_gl_library->DeleteVertexArrays)
#undef glDepthFunc
#define glDepthFunc (*g_gl_library->DepthFunc)
#undef glDepthMask
#define glDepthMask (*g_gl_library->DepthMask)
#undef glDepthRange
#define glDepthRange (*g_gl_library->DepthRange)
#undef glDisable
#define glDisable (*g_gl_library->Disable)
#undef glDisableVertexAttribArray
#define glDisableVertexAttribArray (*g_gl_library->DisableVertexAttribArray)
#undef glDrawArrays
#define glDrawArrays (*g_gl_library->DrawArrays)
#undef glDrawBuffers
#define glDrawBuffers (*g_gl_library->DrawBuffers)
#undef glEnable
#define glEnable (*g_gl_library->Enable)
#undef glEnableVertexAttribArray
#define glEnableVertexAttribArray (*g_gl_library->EnableVertexAttribArray)
#undef glFenceSync
#define glFenceSync (*g_gl_library->FenceSync)
#undef glFlush
#define glFlush (*g_gl_library->Flush)
#undef glFramebufferRenderbuffer
#define glFramebufferRenderbuffer (*g_gl_library->FramebufferRenderbuffer)
#undef glFramebufferTexture2D
#define glFramebufferTexture2D (*g_gl_library->FramebufferTexture2D)
#undef glFrontFace
#define glFrontFace (*g_gl_library->FrontFace)
#undef glGenBuffers
#define glGenBuffers (*g_gl_library->GenBuffers)
#undef glGenFramebuffers
#define glGenFramebuffers (*g_gl_library->GenFramebuffers)
#undef glGenRenderbuffers
#define glGenRenderbuffers (*g_gl_library->GenRenderbuffers)
#undef glGenSamplers
#define glGenSamplers (*g_gl_library->GenSamplers)
#undef glGenTextures
#define glGenTextures (*g_gl_library->GenTextures)
#undef glGenVertexArrays
#define glGenVertexArrays (*g_gl_library->GenVertexArrays)
#undef glGetActiveUniform
#define glGetActiveUniform (*g_gl_library->GetActiveUniform)
#undef glGetError
#define glGetError (*g_gl_library->GetError)
#undef glGetIntegerv
#define glGetIntegerv (*g_gl_library->GetIntegerv)
#undef glGetInternalformativ
// This query is newer than the OpenGL 3.3 that the shaders' GLSL version needs. A successful load
// only shows that libepoxy has the entry, so a caller has to ask about the context's version or
// extensions before using it.
#define glGetInternalformativ (*g_gl_library->GetInternalformativ)
#undef glGetProgramInfoLog
#define glGetProgramInfoLog (*g_gl_library->GetProgramInfoLog)
#undef glGetProgramiv
#define glGetProgramiv (*g_gl_library->GetProgramiv)
#undef glGetShaderInfoLog
#define glGetShaderInfoLog (*g_gl_library->GetShaderInfoLog)
#undef glGetShaderiv
#define glGetShaderiv (*g_gl_library->GetShaderiv)
#undef glGetString
#define glGetString (*g_gl_library->GetString)
#undef glGetTexImage
#define glGetTexImage (*g_gl_library->GetTexImage)
#undef glGetUniformLocation
// A name that the linked program does not use gives -1, not an error. FixedProgram and UserProgram
// start their locations at the same value, so -1 means "not there" in both.
#define glGetUniformLocation (*g_gl_library->GetUniformLocation)
#undef glLinkProgram
#define glLinkProgram (*g_gl_library->LinkProgram)
#undef glMapBufferRange
#define glMapBufferRange (*g_gl_library->MapBufferRange)
#undef glPixelStorei
#define glPixelStorei (*g_gl_library->PixelStorei)
#undef glPolygonMode
#define glPolygonMode (*g_gl_library->PolygonMode)
#undef glReadPixels
#define glReadPixels (*g_gl_library->ReadPixels)
#undef glRenderbufferStorage
#define glRenderbufferStorage (*g_gl_library->RenderbufferStorage)
#undef glRenderbufferStorageMultisample
#define glRenderbufferStorageMultisample (*g_gl_library->RenderbufferStorageMultisample)
#undef glSamplerParameteri
#define glSamplerParameteri (*g_gl_library->SamplerParameteri)
#undef glScissor
#define glScissor (*g_gl_library->Scissor)
#undef glShaderSource
#define glShaderSource (*g_gl_library->ShaderSource)
#undef glStencilFunc
#define glStencilFunc (*g_gl_library->StencilFunc)
#undef glStencilMask
#define glStencilMask (*g_gl_library->StencilMask)
#undef glStencilOp
#define glStencilOp (*g_gl_library->StencilOp)
#undef glTexImage2D
#define glTexImage2D (*g_gl_library->TexImage2D)
#undef glTexParameteri
#define glTexParameteri (*g_gl_library->TexParameteri)
#undef glTexSubImage2D
#define glTexSubImage2D (*g_gl_library->TexSubImage2D)
#undef glUniform1f
#define glUniform1f (*g_gl_library->Uniform1f)
#undef glUniform1fv
#define glUniform1fv (*g_gl_library->Uniform1fv)
#undef glUniform1i
#define glUniform1i (*g_gl_library->Uniform1i)
#undef glUniform1iv
#define glUniform1iv (*g_gl_library->Uniform1iv)
#undef glUniform2fv
#define glUniform2fv (*g_gl_library->Uniform2fv)
#undef glUniform2iv
#define glUniform2iv (*g_gl_library->Uniform2iv)
#undef glUniform3fv
#define glUniform3fv (*g_gl_library->Uniform3fv)
#undef glUniform3iv
#define glUniform3iv (*g_gl_library->Uniform3iv)
#undef glUniform4fv
#define glUniform4fv (*g_gl_library->Uniform4fv)
#undef glUniform4iv
#define glUniform4iv (*g_gl_library->Uniform4iv)
#undef glUniformMatrix2fv
#define glUniformMatrix2fv (*g_gl_library->UniformMatrix2fv)
#undef glUniformMatrix3fv
#define glUniformMatrix3fv (*g_gl_library->UniformMatrix3fv)
#undef glUniformMatrix4fv
#define glUniformMatrix4fv (*g_gl_library->UniformMatrix4fv)
#undef glUnmapBuffer
#define glUnmapBuffer (*g_gl_library->UnmapBuffer)
#undef glUseProgram
#define glUseProgram (*g_gl_library->UseProgram)
#undef glVertexAttrib4f
#define glVertexAttrib4f (*g_gl_library->VertexAttrib4f)
#undef glVertexAttribPointer
#define glVertexAttribPointer (*g_gl_library->VertexAttribPointer)
#undef glViewport
#define glViewport (*g_gl_library->Viewport)
#undef glViewportIndexedf
// Indexed viewports also came after OpenGL 3.3. libepoxy looks for the driver's function at the
// first call, not at load, so a context without it fails here and not in GLLibrary_Load. The check
// belongs before the call.
#define glViewportIndexedf (*g_gl_library->ViewportIndexedf)
// These two need no #undef, because libepoxy declares them as functions and not as macros. They
// have to stay below GLLibrary: its decltype(&epoxy_gl_version) must still see the library's
// declaration, and with the macro already defined it would expand to a read through g_gl_library.
#define epoxy_gl_version g_gl_library->gl_version
// The lookup in ResolveGL is unaffected by this macro, since there the name stands inside a string
// literal. Like the version query, it asks about the current context, so one must be current when
// it is called.
#define epoxy_has_gl_extension g_gl_library->has_gl_extension
