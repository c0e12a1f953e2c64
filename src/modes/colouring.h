#pragma once

class NuvMode;
class BufferView;

// The colouring engine as the edit primitives call it: the whole buffer, or the hard line
// around the cursor. The mode may be null (no mode yet): nothing is coloured then.
void filter_buffer(NuvMode* mode, BufferView* w, unsigned char*& start, unsigned char*& attr_start,
                   unsigned char*& end);
void filter_curline(NuvMode* mode, unsigned char*& point, unsigned char*& attr_point,
                    unsigned char*& end, unsigned char*& start);
