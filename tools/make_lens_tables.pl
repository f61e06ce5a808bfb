#!/usr/bin/perl
# Prints the Canon, Minolta/Sony and Nikon lens rows of the installed
# Image::ExifTool modules (Debian's libimage-exiftool-perl) as the data
# files of src/formats/lensdb:
#   tools/make_lens_tables.pl canon   > src/formats/lensdb/lens_canon.txt
#   tools/make_lens_tables.pl minolta > src/formats/lensdb/lens_minolta.txt
#   tools/make_lens_tables.pl nikon   > src/formats/lensdb/lens_nikon.txt
# One row a line, "<key>\t<name>", after a "# " header line naming the
# source and its version. The build never runs this script.
#
# Names: non-ASCII letters are transliterated (umlauts and accents drop
# their marks, other characters become "?"); a name longer than the
# table's limit is cut at the last blank that keeps it within the limit.
# Canon and Minolta rows are in ascending number, rows of one number in
# the source's order (its ".1", ".2" sub-keys). Nikon rows keep the
# source's order; a teleconverter row that names several converters
# joined by " or " becomes one row per converter; a lens that reports the
# key of every lens without a CPU is left out, as it would name them all.
use strict;
use warnings;
use Image::ExifTool;
use Image::ExifTool::Canon;
use Image::ExifTool::Minolta;
use Image::ExifTool::Nikon;
use Unicode::Normalize;

my $which = shift // die "usage: $0 canon|minolta|nikon\n";

sub plain
{
    my ($name, $limit) = @_;
    utf8::decode($name) unless utf8::is_utf8($name);
    $name = NFD($name);
    $name =~ s/\p{Mn}//g;
    $name =~ s/[^\x20-\x7E]/?/g;
    $name =~ s/\s+/ /g;
    $name =~ s/^ | $//g;
    if ($limit && length($name) > $limit) {
        my $cut = substr($name, 0, $limit + 1);
        $cut =~ s/ [^ ]*$//;
        $name = $cut;
    }
    return $name;
}

# "137.10" after "137.9": the number, then the sub-key as an integer.
sub sub_key
{
    my ($number, $sub) = split /\./, shift;
    return $number * 1000 + ($sub // 0);
}

sub numbered
{
    my ($table, $limit) = @_;
    my @keys = grep { /^\d+(\.\d+)?$/ && int($_) > 0 || /^0(\.\d+)?$/ } keys %$table;
    @keys = sort { sub_key($a) <=> sub_key($b) } @keys;
    for my $key (@keys) {
        next if ref $table->{$key} or $table->{$key} eq 'n/a';    # no lens
        printf "%d\t%s\n", int($key), plain($table->{$key}, $limit);
    }
}

print "# Image::ExifTool $Image::ExifTool::VERSION\n";
if ($which eq 'canon') {
    my %t = %Image::ExifTool::Canon::canonLensTypes;
    delete $t{0};    # 0 is not a lens number for Canon
    numbered(\%t, 72);
} elsif ($which eq 'minolta') {
    numbered(\%Image::ExifTool::Minolta::minoltaLensTypes, 62);
} elsif ($which eq 'nikon') {
    my $table = \%Image::ExifTool::Nikon::nikonLensIDs;
    # The hash has no order: take the keys in the order the module writes them.
    open(my $fh, '<', $INC{'Image/ExifTool/Nikon.pm'}) or die "Nikon.pm: $!\n";
    my ($inside, %seen) = (0);
    while (my $line = <$fh>) {
        $inside = 1 if $line =~ /^%nikonLensIDs\s*=/;
        next unless $inside;
        last if $line =~ /^\);/;
        next unless $line =~ /^\s*'([0-9A-F]{2}(?: [0-9A-F]{2}){7}(?:\.\d+)?)'\s*=>/;
        my $key = $1;
        next if $seen{$key}++ or not defined $table->{$key} or ref $table->{$key};
        # Every lens without a CPU reports lens ID, MCU version 00 and
        # variant 01: only the manual-lens row may stand under that key.
        next if $key =~ /^00 .. .. .. .. .. 00 01$/ and $key ne '00 00 00 00 00 00 00 01';
        my @names = ($table->{$key});
        @names = split / or /, $names[0] if $key =~ /^00 00 00 00 00 00 F/;
        printf "%s\t%s\n", $key, plain($_, 0) for @names;
    }
} else {
    die "usage: $0 canon|minolta|nikon\n";
}
