/*
 * Returns the data layer to its starting state by running each module's own reset, file tables
 * first and load/save last.
 */
#include "data/data_state.h"

#include "data/buffer_group.h"
#include "data/buffer_table.h"
#include "data/file_handles.h"
#include "data/file_system.h"
#include "data/ini_file.h"
#include "data/save_area.h"

void Data_ResetAll()
{
    File_InitTables();
    File_ResetSearch();
    Ini_Reset();
    BufferGroup_Reset();
    Buffer_ResetTable();
    LoadSave_Reset();
}
