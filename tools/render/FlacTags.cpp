#include "render/FlacTags.h"

#include "render/RenderError.h"

#include <FLAC/metadata.h>

#include <memory>

namespace halvorn
{
namespace FlacTags
{
    void copyVorbisComment (const juce::File& from, const juce::File& to, const juce::String& nameOfTo)
    {
        FLAC__StreamMetadata* tags = nullptr;

        if (! FLAC__metadata_get_tags (from.getFullPathName().toRawUTF8(), &tags) || tags == nullptr)
            return;

        std::unique_ptr<FLAC__StreamMetadata, decltype (&FLAC__metadata_object_delete)> ownedTags (tags, FLAC__metadata_object_delete);
        std::unique_ptr<FLAC__Metadata_Chain, decltype (&FLAC__metadata_chain_delete)> chain (FLAC__metadata_chain_new(),
                                                                                              FLAC__metadata_chain_delete);
        std::unique_ptr<FLAC__Metadata_Iterator, decltype (&FLAC__metadata_iterator_delete)> iterator (FLAC__metadata_iterator_new(),
                                                                                                       FLAC__metadata_iterator_delete);
        auto fail = [&] {
            throw RenderError ("cannot copy the FLAC tags into " + nameOfTo.toStdString());
        };

        if (chain == nullptr || iterator == nullptr || ! FLAC__metadata_chain_read (chain.get(), to.getFullPathName().toRawUTF8()))
            fail();

        FLAC__metadata_iterator_init (iterator.get(), chain.get());

        while (FLAC__metadata_iterator_next (iterator.get()))
        {
            if (FLAC__metadata_iterator_get_block_type (iterator.get()) == FLAC__METADATA_TYPE_VORBIS_COMMENT)
            {
                FLAC__metadata_iterator_delete_block (iterator.get(), false);
                FLAC__metadata_iterator_init (iterator.get(), chain.get());
            }
        }

        FLAC__metadata_iterator_init (iterator.get(), chain.get());

        if (! FLAC__metadata_iterator_insert_block_after (iterator.get(), ownedTags.get()))
            fail();

        ownedTags.release();

        if (! FLAC__metadata_chain_write (chain.get(), true, false))
            fail();
    }
}
}
