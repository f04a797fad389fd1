// Readers of the image chunks of the game data file: TXTR (one texture per
// page, then every TPAG entry's page number becomes that page's texture id),
// EMBI (named embedded images), SPRT and BGND; and their registration with
// the chunk dispatch.
#pragma once

class DataReader;

// A page whose header declares an image past the image bound fails the
// chunk, and so the data file, before any page is made (`datafile check`
// runs this reader as the runner does).
bool TXTR_Load(DataReader& chunk);
bool EMBI_Load(DataReader& chunk);
// Installs the readers (TXTR, EMBI, SPRT, BGND, FONT) in the dispatch table.
void Draw_RegisterChunkReaders();
// Texture ids of the pages of the last TXTR chunk read.
int TXTR_PageCount();
int TXTR_PageTexture(int page);
// Forgets the page list, the entry handles and the embedded images (a new data file).
void DataChunks_Reset();
