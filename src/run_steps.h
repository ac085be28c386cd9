// The steps every run takes, the converter's and the decoder's alike: its input opened, its
// output begun, the one streamed into the other, the output put in place; and what it came to.
#pragma once

#include "output_file.h"

enum class run_outcome {
    done,
    input_unreadable,  // the input cannot be opened, or fails while it is read
    output_unmade,     // the output cannot be made
    output_taken,      // a new output's name is taken, before or while it is written
    write_failed,      // the output cannot be written or put in place
    text_refused,      // the decoder refuses the text
};

// Opens the input `input_name`, begins `output` with `begin`, which takes the input and
// returns why it could not, streams with `stream` from the input into the output, which returns
// `done` once every byte went through, and puts the output in place. The input is closed
// before the output is put in place; the output removes all it made unless it is.
template <typename begin_function, typename stream_function>
run_outcome run_steps(const native_string& input_name, output_file& output, begin_function begin,
                      stream_function stream)
{
    {
        input_file input;
        if (!input.open(input_name))
            return run_outcome::input_unreadable;
        const output_refusal refusal = begin(input);
        if (refusal != output_refusal::none)
            return refusal == output_refusal::name_taken ? run_outcome::output_taken : run_outcome::output_unmade;
        const run_outcome streamed = stream(input);
        if (streamed != run_outcome::done)
            return streamed;
    }
    const commit_result committed = output.commit();
    return committed == commit_result::placed       ? run_outcome::done
           : committed == commit_result::name_taken ? run_outcome::output_taken
                                                    : run_outcome::write_failed;
}
