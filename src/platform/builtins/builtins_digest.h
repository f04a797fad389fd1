// base64_encode and base64_decode, and the MD5 and SHA-1 digests of a text
// (its UTF-8 bytes or its UTF-16 units) or of a file, as lower-case hex.
#pragma once

void Digest_RegisterBuiltins();
