object GalleryForm: TGalleryForm
  Left = 100
  Top = 80
  BorderStyle = bsDialog
  Caption = 'Control gallery'
  ClientHeight = 360
  ClientWidth = 480
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  Font.Style = []
  Position = poScreenCenter
  OnCreate = FormCreate
  PixelsPerInch = 96
  TextHeight = 13
  object TopPanel: TPanel
    Left = 0
    Top = 0
    Width = 480
    Height = 41
    Align = alTop
    Caption = 'Top panel'
    Color = clNavy
    Font.Charset = DEFAULT_CHARSET
    Font.Color = clWhite
    Font.Height = -13
    Font.Name = 'Arial'
    Font.Style = [fsBold]
    ParentFont = False
    object Logo: TImage
      Left = 8
      Top = 4
      Width = 32
      Height = 32
      Stretch = True
      Picture.Data = {
        07544269746D6170F6000000424DF60000000000000036000000280000000800
      0000080000000100180000000000C0000000130B0000130B0000000000000000
      0000FF0000FF0000FF0000FF0000FF0000FF0000FF0000FF0000FF0000FF0000
      FF0000FF0000FF0000FF0000FF0000FF0000FF0000FF0000FF0000FF0000FF00
      00FF0000FF0000FF0000FF0000FF0000FF0000FF0000FF0000FF0000FF0000FF
      00000000FF0000FF0000FF0000FF0000FF0000FF0000FF0000FF0000FF0000FF
      0000FF0000FF0000FF0000FF0000FF0000FF0000FF0000FF0000FF0000FF0000
      FF0000FF0000FF0000FF0000FF0000FF0000FF0000FF0000FF0000FF0000FF00
      00FF}
    end
  end
  object BottomPanel: TPanel
    Left = 0
    Top = 300
    Width = 480
    Height = 41
    Align = alBottom
    BevelOuter = bvNone
    object OKBtn: TBitBtn
      Left = 232
      Top = 8
      Width = 75
      Height = 25
      Kind = bkOK
    end
    object CancelBtn: TBitBtn
      Left = 316
      Top = 8
      Width = 75
      Height = 25
      Kind = bkCancel
    end
    object HelpButton: TButton
      Left = 400
      Top = 8
      Width = 75
      Height = 25
      Anchors = [akTop, akRight]
      Caption = '&Help'
      OnClick = HelpButtonClick
    end
  end
  object LeftPanel: TPanel
    Left = 0
    Top = 41
    Width = 120
    Height = 100
    Align = alLeft
    BevelOuter = bvLowered
    object Tree: TTreeView
      Left = 4
      Top = 4
      Width = 112
      Height = 150
    end
    object Gauge: TGauge
      Left = 4
      Top = 160
      Width = 112
      Height = 20
      ForeColor = clBlue
      Progress = 40
    end
    object Progress: TProgressBar
      Left = 4
      Top = 190
      Width = 112
      Height = 16
      Position = 60
    end
  end
  object Divider: TBevel
    Left = 128
    Top = 46
    Width = 344
    Height = 2
    Shape = bsTopLine
  end
  object NameLabel: TLabel
    Left = 128
    Top = 56
    Width = 31
    Height = 13
    Caption = '&Name:'
    FocusControl = NameEdit
  end
  object NameEdit: TEdit
    Left = 200
    Top = 52
    Width = 150
    Height = 21
    Text = 'Sonabird'
  end
  object Notes: TMemo
    Left = 128
    Top = 80
    Width = 168
    Height = 60
    Lines.Strings = (
      'First line'
      'Second line')
  end
  object Licence: TRichEdit
    Left = 304
    Top = 80
    Width = 168
    Height = 60
    Lines.Strings = (
      '{\rtf1\ansi\ansicpg1252{\fonttbl{\f0\fswiss Arial;}}'
      '\f0\fs16 Licence \b terms\b0\par Second \''e9t\''e9}')
    ReadOnly = True
  end
  object Agree: TCheckBox
    Left = 128
    Top = 146
    Width = 150
    Height = 17
    Caption = 'I &agree'
    Checked = True
  end
  object Choice: TRadioGroup
    Left = 128
    Top = 168
    Width = 168
    Height = 80
    Caption = 'Setup type'
    ItemIndex = 0
    Items.Strings = (
      'Typical'
      'Compact'
      'Custom')
  end
  object Options: TGroupBox
    Left = 304
    Top = 146
    Width = 168
    Height = 102
    Caption = 'Options'
    object Folders: TListBox
      Left = 8
      Top = 18
      Width = 152
      Height = 40
      Items.Strings = (
        'C:\'
        'D:\')
    end
    object Drives: TComboBox
      Left = 8
      Top = 66
      Width = 152
      Height = 21
      Style = csDropDownList
      Items.Strings = (
        'Alpha'
        'Beta')
    end
  end
  object Space: TListView
    Left = 128
    Top = 254
    Width = 344
    Height = 44
    SmallImages = SpaceImages
    ViewStyle = vsReport
    Columns = <
      item
        Width = 50
      end
      item
        Caption = 'Space Required:'
        Width = 120
      end
      item
        Caption = 'Space Available:'
        Width = 120
      end>
  end
  object Tick: TTimer
    Enabled = False
    Interval = 10
  end
  object OpenDlg: TOpenDialog
    Filter = 'Text files|*.txt'
  end
  object SpaceImages: TImageList
    Width = 4
    Height = 4
    Bitmap = {
      424D960000000000000036000000280000000800000004000000010018000000
      000060000000130B0000130B000000000000000000000000FF0000FF0000FF00
      00FFFF0000FF0000FF0000FF00000000FF0000FF0000FF0000FFFF0000FF0000
      FF0000FF00000000FF0000FF0000FF0000FFFF0000FF0000FF0000FF00000000
      FF0000FF0000FF0000FFFF0000FF0000FF0000FF0000}
  end
end
