using System;
using System.Collections.Generic;
using System.Globalization;
using System.IO;
using System.Linq;
using System.Numerics;
using System.Text;
using System.Text.RegularExpressions;
using Xunit;

namespace Tolsa.Tests;

/// <summary>
/// The value cases every front end shares (tests/data/value-cases.tsv): what is
/// stored, what is read, and what is refused with nothing written. Stored bytes
/// are always checked through the library's TolsaReadVar.
/// </summary>
public sealed class ValueCaseTests : AreaTest
{
    /// <summary>One line of the file. Bytes is null for a refused input; Input null for a format-only case.</summary>
    public sealed record Case(char Letter, int Size, byte[]? Input, byte[]? Bytes, string? Error, string? Text, int Line)
    {
        public override string ToString()
        {
            string letter = Letter > ' ' && Letter < 127 ? Letter.ToString() : $"\\x{(int)Letter:x2}";
            string input = Input is null ? "-" : Encoding.UTF8.GetString(Input);
            return $"{Line}:{letter}:{(input.Length > 24 ? input[..24] : input)}";
        }
    }

    private static readonly string CasesFile = Path.Combine(Fixture.Root, "tests/data/value-cases.tsv");

    /// <summary>The file's escapes \t \n \\ and \xNN (a raw byte); other text is UTF-8.</summary>
    private static byte[] Unescape(string text)
    {
        var bytes = new List<byte>();
        foreach (string piece in Regex.Split(text, @"(\\x[0-9a-fA-F]{2}|\\t|\\n|\\\\)"))
        {
            if (piece == "\\t") bytes.Add((byte)'\t');
            else if (piece == "\\n") bytes.Add((byte)'\n');
            else if (piece == "\\\\") bytes.Add((byte)'\\');
            else if (piece.StartsWith("\\x", StringComparison.Ordinal)) bytes.Add(Convert.ToByte(piece[2..], 16));
            else bytes.AddRange(Encoding.UTF8.GetBytes(piece));
        }
        return bytes.ToArray();
    }

    /// <summary>Every case; a line that is not one fails the run rather than being dropped.</summary>
    private static List<Case> Load()
    {
        var cases = new List<Case>();
        string[] lines = File.ReadAllText(CasesFile, Encoding.UTF8).Split('\n');
        for (int number = 1; number <= lines.Length; ++number)
        {
            string line = lines[number - 1];
            if (line.Trim().Length == 0 || line.StartsWith('#'))
                continue;
            string[] fields = line.Split('\t');
            byte[] letter = Unescape(fields[0]);
            if (fields.Length is not (5 or 6) || letter.Length != 1)
                throw new InvalidDataException($"{CasesFile} line {number}: {fields.Length} fields, letter '{fields[0]}'");
            string stored = fields[3];
            string? error = stored.StartsWith("error:", StringComparison.Ordinal) ? stored["error:".Length..] : null;
            cases.Add(new Case((char)letter[0], int.Parse(fields[1], CultureInfo.InvariantCulture),
                               fields[2] == "-" ? null : Unescape(fields[2]),
                               error is null ? Convert.FromHexString(stored) : null, error,
                               error is null ? fields[4] : null, number));
        }
        return cases;
    }

    private static readonly List<Case> Cases = Load();

    public static IEnumerable<object[]> Accepted() => Cases.Where(c => c.Input != null && c.Bytes != null).Select(c => new object[] { c });
    public static IEnumerable<object[]> Refused() => Cases.Where(c => c.Error != null).Select(c => new object[] { c });

    // Fields the tool shows otherwise than a program reads them, by the package's rules
    // (the same two the Python package leaves out).
    public static IEnumerable<object[]> FormatOnly() => Cases.Where(c => c.Input is null).Where(c =>
        !(c.Letter == '$' && c.Bytes!.Length > 63 && Array.IndexOf(c.Bytes, (byte)0, 0, 63) < 0) &&  // the tool shows 64 bytes, a string has 63
        !(!"LBHOMWD$".Contains(c.Letter) && c.Size is < 0 or > 64))                                 // the library copies nothing for it
        .Select(c => new object[] { c });

    [Fact]
    public void TheFileHoldsEveryKindOfCase()
    {
        Assert.True(Accepted().Count() >= 10 && Refused().Count() >= 10 && FormatOnly().Count() >= 10);
        Assert.Equal(Cases.Count, Cases.Count(c => c.Input is null) + Accepted().Count() + Refused().Count());
    }

    /// <summary>The declared variable of the case's letter and size, or the scratch record retyped to them.</summary>
    private static IDisposable? Variable(Case c, out string name)
    {
        if (Letters.Declared.TryGetValue(c.Letter, out (string Name, int Size) declared) && declared.Size == c.Size)
        {
            name = declared.Name;
            return null;
        }
        name = Fixture.Scratch;
        return Native.RecordAs(name, c.Letter, c.Size);
    }

    /// <summary>The C# value a caller would pass for the tool's input; null where none holds it.</summary>
    private static object? CSharpValue(char letter, byte[] input)
    {
        string text = Encoding.Latin1.GetString(input);
        if (letter == '$')
        {
            try
            {
                return new UTF8Encoding(false, true).GetString(input);
            }
            catch (DecoderFallbackException)
            {
                return null;  // raw bytes: only bytes carry them
            }
        }
        if ("LBHOMW".Contains(letter))
        {
            Match match = Regex.Match(text, @"^([+-]?)(?:0[xX]([0-9a-fA-F]+)|([0-9]+))$");
            if (!match.Success)
                return null;
            BigInteger magnitude = match.Groups[2].Success
                ? BigInteger.Parse("0" + match.Groups[2].Value, NumberStyles.HexNumber, CultureInfo.InvariantCulture)
                : BigInteger.Parse(match.Groups[3].Value, CultureInfo.InvariantCulture);
            BigInteger value = match.Groups[1].Value == "-" ? -magnitude : magnitude;
            return value >= long.MinValue && value <= long.MaxValue ? (long)value : null;
        }
        if (letter == 'D')
        {
            if (!TryDouble(text, out double number))
                return null;
            return double.IsInfinity(number) && !text.Contains("inf", StringComparison.OrdinalIgnoreCase) ? null : number;  // 1e400
        }
        return text.Length % 2 == 0 && Regex.IsMatch(text, "^[0-9a-fA-F]*$") ? Convert.FromHexString(text) : null;
    }

    private static bool TryDouble(string text, out double number)
    {
        string bare = text.TrimStart('+', '-');
        if (bare.Equals("inf", StringComparison.OrdinalIgnoreCase) || bare.Equals("nan", StringComparison.OrdinalIgnoreCase))
        {
            number = bare.Length == 3 && char.ToLowerInvariant(bare[0]) == 'n' ? double.NaN
                : text.StartsWith('-') ? double.NegativeInfinity : double.PositiveInfinity;
            return text.Length - bare.Length <= 1;
        }
        return double.TryParse(text, NumberStyles.Float, CultureInfo.InvariantCulture, out number);
    }

    /// <summary>What Area.Get gives for the value the tool prints as <paramref name="text"/>.</summary>
    private static object Expected(char letter, string text) => letter switch
    {
        'L' => int.Parse(text, CultureInfo.InvariantCulture),
        'B' or 'H' or 'O' => byte.Parse(text, CultureInfo.InvariantCulture),
        'M' or 'W' => ushort.Parse(text, CultureInfo.InvariantCulture),
        'D' => TryDouble(text, out double number) ? number : throw new InvalidDataException(text),
        '$' => text,
        _ => Convert.FromHexString(text),
    };

    private static void CheckText(Case c, object value)
    {
        object expected = Expected(c.Letter, c.Text!);
        Assert.IsType(expected.GetType(), value);
        if (expected is double wanted)
        {
            double got = (double)value;
            Assert.True(double.IsNaN(wanted) ? double.IsNaN(got) : got.Equals(wanted) && double.IsNegative(got) == double.IsNegative(wanted),
                        $"{c}: {got} for {wanted}");
        }
        else
        {
            Assert.Equal(expected, value);
        }
    }

    [Theory]
    [MemberData(nameof(Accepted))]
    public void StoresAndReads(Case c)
    {
        using IDisposable? retyped = Variable(c, out string name);
        int exact = c.Letter == '$' ? 63 : c.Size;
        Native.Fill(name, 0);  // as the tool's cases have it: zeros past the value
        Area.Set(name, c.Bytes!.AsSpan(0, exact));
        Assert.Equal(c.Bytes, Native.Stored(name));
        object value = Area.Get(name);
        CheckText(c, value);
        // The value read goes back in as the same bytes.
        if (!(value is string text && text.Contains('\uFFFD')))
        {
            Native.Fill(name, 0x55);
            Area.Set(name, value);
            Assert.Equal(c.Bytes, Native.Stored(name));
        }
        // So does the tool's input, given as the C# value it stands for.
        object? given = CSharpValue(c.Letter, c.Input!);
        if (given is null)
            return;
        Native.Fill(name, 0x55);
        if (given is string withNul && withNul.Contains('\0'))
        {
            Assert.Throws<ArgumentException>(() => Area.Set(name, withNul));  // the tool stores what comes before it
            return;
        }
        Area.Set(name, given);
        Assert.Equal(c.Bytes, Native.Stored(name));
    }

    [Theory]
    [MemberData(nameof(FormatOnly))]
    public void ReadsTheFieldAsItStands(Case c)
    {
        using IDisposable? retyped = Variable(c, out string name);
        Native.Put(name, c.Bytes!);
        CheckText(c, Area.Get(name));
        Assert.Equal(c.Bytes!.Concat(new byte[64 - c.Bytes!.Length]), Native.Field(name));  // reading changes nothing
    }

    [Theory]
    [MemberData(nameof(Refused))]
    public void RefusesAndWritesNothing(Case c)
    {
        using IDisposable? retyped = Variable(c, out string name);
        Native.Fill(name, 0x31);
        byte[] before = Native.Field(name);
        object? given = CSharpValue(c.Letter, c.Input!) ?? (c.Letter == '$' ? c.Input : null);
        // Numbers and raw bytes are never taken as text: the syntax is the tool's alone.
        if (c.Letter != '$')
            Assert.Throws<ArgumentException>(() => Area.Set(name, Encoding.Latin1.GetString(c.Input!)));
        if (c.Error is "range" or "length" && given != null)
            Assert.Throws<ArgumentOutOfRangeException>(() => Area.Set(name, given));
        Assert.Equal(before, Native.Field(name));
    }
}
