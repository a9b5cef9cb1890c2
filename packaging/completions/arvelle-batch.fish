# fish completion for arvelle-batch

# The files arvelle-batch converts (any letter case), and folders to reach them.
function __arvelle_batch_inputs
    set -l kinds wav mp3 mp2 mp1 mpg
    # With --to the walk takes other kinds of audio too.
    set -l before (commandline -opc)
    if contains -- --to $before; or string match -q -- '--to=*' $before
        set -a kinds flac aif aiff ogg oga opus m4a
    end
    # The file completions of a command that has none of its own, filtered.
    complete -C"__arvelle_batch_no_such_command "(commandline -ct) |
        string match -rie -- '(?:/|\.(?:'(string join '|' $kinds)'))$'
end

complete -c arvelle-batch -f -a '(__arvelle_batch_inputs)'
complete -c arvelle-batch -s h -l help -d 'Print the options and exit'
complete -c arvelle-batch -l version -d 'Print the version and exit'
complete -c arvelle-batch -l to -x -a 'mp3 wav' -d 'Make MP3s, or WAVs, of every input that is not one already'
complete -c arvelle-batch -s o -l output-dir -x -a '(__fish_complete_directories (commandline -ct | string replace -r -- "^--output-dir=" ""))' -d 'Write the outputs into DIR'
complete -c arvelle-batch -l overwrite -d 'Replace outputs that exist already'
complete -c arvelle-batch -l skip -d 'Leave outputs that exist already alone'
complete -c arvelle-batch -s j -l jobs -x -d 'Convert N files at a time'
complete -c arvelle-batch -s q -l quiet -d 'Hide progress and what went well'
complete -c arvelle-batch -l preset -x -a '0 1 2 3 4 5 6' -d 'MP3 preset: 0 custom, 1 Medium, 2 Standard, 3 Extreme, 4 Insane, 5 ABR 128, 6 ABR 192'
complete -c arvelle-batch -l rate -x -a '8000 11025 12000 16000 22050 24000 32000 44100 48000' -d 'MP3 sampling frequency in Hz'
complete -c arvelle-batch -l bitrate -x -a '8 16 24 32 48 56 64 96 112 128 160 192 224 256 320' -d 'MP3 bit rate in kbit/s'
complete -c arvelle-batch -l channel-mode -x -a 'mono stereo joint dual default' -d 'MP3 channel mode'
complete -c arvelle-batch -l quality -x -a '0 1 2 3 4 5 6 7 8 9' -d 'MP3 encoder quality'
complete -c arvelle-batch -l cd-format -d 'WAV output at 44100 Hz, 16-bit, stereo'
complete -c arvelle-batch -l original-format -d "WAV output at the input's rate and channels"
complete -c arvelle-batch -l normalize -x -d 'Normalise WAV output to PERCENT of full scale'
complete -c arvelle-batch -l no-normalize -d 'Do not normalise WAV output'
complete -c arvelle-batch -l no-tags -d "Do not carry the inputs' tags to the outputs"
complete -c arvelle-batch -s r -l recursive -d 'Convert the files of the folders given and their subfolders'
complete -c arvelle-batch -l copy-art -d "Copy each folder's album images beside its outputs"
complete -c arvelle-batch -l report -r -F -d 'Write one JSON line per input to FILE (- for standard output)'
complete -c arvelle-batch -l dry-run -d 'Print what a run would do with each input, convert nothing'
complete -c arvelle-batch -l share -x -d 'Convert only the K-th of N shares of the inputs (K/N)'
complete -c arvelle-batch -l name -x -d "Name each output from its input's tags (TEMPLATE)"
complete -c arvelle-batch -l number-clashes -d 'Number outputs that meet instead of refusing them'
complete -c arvelle-batch -l replaygain -x -a 'track album' -d 'Measure each output\'s loudness and write its ReplayGain values'
complete -c arvelle-batch -l loudness -x -d 'Bring each output to a loudness in LUFS'
complete -c arvelle-batch -l true-peak -x -d 'The ceiling of --loudness in dBTP'
