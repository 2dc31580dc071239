/*
 * Builds one Vorbis comment block and puts it into a FLAC file in place of any such blocks already
 * there. makeBlock starts from the source FLAC's own comments and applies the overrides, or fills
 * a new block from the resolved tags when there is no source or it cannot be read.
 * writeVorbisComment edits the target's metadata in memory and writes it last, so a failure before
 * that leaves the file as it was.
 */
#include "render/FlacTags.h"

#include "render/RenderError.h"

#include <FLAC/metadata.h>

#include <memory>

namespace halvorn
{
namespace FlacTags
{
    namespace
    {
        using Block = std::unique_ptr<FLAC__StreamMetadata, decltype (&FLAC__metadata_object_delete)>;

        // Old entries go first, so a field that occurred twice ends up with the one new value, and
        // an empty value just deletes the field.
        void setField (FLAC__StreamMetadata* block, const juce::String& key, const juce::String& value)
        {
            FLAC__metadata_object_vorbiscomment_remove_entries_matching (block, key.toRawUTF8());

            if (value.isEmpty())
                return;

            FLAC__StreamMetadata_VorbisComment_Entry entry {};

            if (FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair (&entry, key.toRawUTF8(), value.toRawUTF8()))
                FLAC__metadata_object_vorbiscomment_append_comment (block, entry, false);
        }

        Block makeBlock (const Tags::Set& tags)
        {
            FLAC__StreamMetadata* copied = nullptr;

            if (tags.flacSource != juce::File() && FLAC__metadata_get_tags (tags.flacSource.getFullPathName().toRawUTF8(), &copied) && copied != nullptr)
            {
                // libFLAC allocated this copy and leaves it to the caller to delete, so it gets an
                // owner at once.
                Block block (copied, FLAC__metadata_object_delete);

                for (const auto& [key, value] : tags.overrides)
                    setField (block.get(), key, value);

                return block;
            }

            Block block (FLAC__metadata_object_new (FLAC__METADATA_TYPE_VORBIS_COMMENT), FLAC__metadata_object_delete);

            if (block != nullptr)
                for (const auto& [key, value] : tags.resolved())
                    setField (block.get(), key, value);

            return block;
        }
    }

    void writeVorbisComment (const Tags::Set& tags, const juce::File& to, const juce::String& nameOfTo)
    {
        auto ownedTags = makeBlock (tags);

        // Without a FLAC source, an empty set leaves the target untouched. With one, even an empty
        // block goes on to replace the target's comments.
        if (ownedTags == nullptr || (tags.flacSource == juce::File() && ownedTags->data.vorbis_comment.num_comments == 0))
            return;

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

        // Advancing before the first test passes over STREAMINFO, the first block, which must
        // stay.
        while (FLAC__metadata_iterator_next (iterator.get()))
        {
            if (FLAC__metadata_iterator_get_block_type (iterator.get()) == FLAC__METADATA_TYPE_VORBIS_COMMENT)
            {
                FLAC__metadata_iterator_delete_block (iterator.get(), false);
                // Deleting moves the iterator, so the scan restarts from the front; it ends
                // because each restart has one block fewer.
                FLAC__metadata_iterator_init (iterator.get(), chain.get());
            }
        }

        FLAC__metadata_iterator_init (iterator.get(), chain.get());

        if (! FLAC__metadata_iterator_insert_block_after (iterator.get(), ownedTags.get()))
            fail();

        // The chain owns the block once the insertion succeeds, so letting go here prevents a
        // second delete. On failure it is still ours and is freed as fail throws.
        ownedTags.release();

        // The first flag lets padding absorb the change in size, which can spare rewriting the
        // whole file.
        if (! FLAC__metadata_chain_write (chain.get(), true, false))
            fail();
    }
}
}
