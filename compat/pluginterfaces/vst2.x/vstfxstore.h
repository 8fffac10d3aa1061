#pragma once

// The VST 2 bank layout ("fxb" file, chunk flavour) that JUCE's VST3 wrapper puts in
// front of the component state so that a VST3 can take over a VST 2 plug-in's
// sessions. Written from the publicly documented file format: every integer is
// stored big-endian, and the wrapper writes the first 160 bytes of fxBank.
//
// The wrapper includes this file inside its own namespace, so it must not include
// anything itself; <cstdint> is always in scope by then.

#ifndef CORVALISK_VSTFXSTORE_H
#define CORVALISK_VSTFXSTORE_H

typedef ::int32_t VstInt32;

struct fxProgram
{
    VstInt32 chunkMagic; /* 'CcnK' */
    VstInt32 byteSize;   /* size of this chunk, without chunkMagic and byteSize */
    VstInt32 fxMagic;    /* 'FxCk' or 'FPCh' */
    VstInt32 version;
    VstInt32 fxID; /* the plug-in's unique ID */
    VstInt32 fxVersion;
    VstInt32 numParams;
    char prgName[28];

    union
    {
        float params[1]; /* numParams values */
        struct
        {
            VstInt32 size;
            char chunk[1]; /* size bytes */
        } data;
    } content;
};

struct fxBank
{
    VstInt32 chunkMagic; /* 'CcnK' */
    VstInt32 byteSize;   /* size of this chunk, without chunkMagic and byteSize */
    VstInt32 fxMagic;    /* 'FxBk' or 'FBCh' */
    VstInt32 version;    /* 1, or 2 with currentProgram */
    VstInt32 fxID;       /* the plug-in's unique ID */
    VstInt32 fxVersion;
    VstInt32 numPrograms;
    VstInt32 currentProgram;
    char future[124]; /* zero */

    union
    {
        fxProgram programs[1]; /* numPrograms programs */
        struct
        {
            VstInt32 size;
            char chunk[1]; /* size bytes */
        } data;
    } content;
};

#endif
