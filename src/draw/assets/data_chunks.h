// Readers of the image chunks of the game data file: TXTR (one texture per
// page, then every TPAG entry's page number becomes that page's texture id),
// EMBI (named embedded images), SPRT and BGND; and their registration with
// the chunk dispatch.
#pragma once

#include <string>
#include <vector>

class DataReader;

// A page whose header declares an image past the image bound fails the
// chunk, and so the data file, before any page is made (`datafile check`
// runs this reader as the runner does).
bool TXTR_Load(DataReader& chunk);
bool EMBI_Load(DataReader& chunk);
// Installs the readers (TXTR, EMBI, SPRT, BGND, FONT) in the dispatch table.
void Draw_RegisterChunkReaders();
// Texture ids of the pages of the last TXTR chunk read.
int TXTR_PageCount();  // [for tests]
int TXTR_PageTexture(int page);  // [for tests]
// One line for each page of the last TXTR chunk whose image was refused
// when it was read (pages made when first drawn are not read there).
const std::vector<std::string>& TXTR_RefusedPages();
// Forgets the page list, the entry handles and the embedded images (their
// textures go with every other texture).
void DataChunks_ForgetPages();
// The sprites and backgrounds, then the pages as above (a new data file).
void DataChunks_Reset();
