object SetupFrm: TSetupFrm
  Left = 0
  Top = 0
  BorderIcons = [biSystemMenu]
  BorderStyle = bsSingle
  Caption = 'Welcome to Setup...'
  ClientHeight = 530
  ClientWidth = 709
  Color = clBlue
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -18
  Font.Name = 'Arial'
  Font.Style = []
  WindowState = wsMaximized
  Scaled = False
  ProductWebPage = 'http://www.quorvane.example/sonabird/'
  ProductWebHost = 'www.quorvane.example'
  AspiDownloadPage = 'http://www.quorvane.example/sonabird/aspi.html'
  OnClose = FormClose
  OnCreate = FormCreate
  OnResize = FormResize
  object rhFramedLabel3D5: TrhFramedLabel3D
    Left = 40
    Top = 150
    Caption = 'Provides a means to record CD''s to other media like Audio Tape. '
    Font.Charset = DEFAULT_CHARSET
    Font.Color = clWhite
    Font.Height = -20
    Font.Name = 'Arial'
    Transparent = True
    ShadowOffset = 7
    Framed = False
    TextOffset = 3
  end
  object Feature7LED: TLEDCheck
    Left = 9
    Top = 386
    Width = 21
    Height = 21
    ColorOff = clGreen
  end
  object Backdrop1: TBackdrop
    Tag = -1
    StartColor = clBlue
    EndColor = 4194368
    Direction = bdDown
    object Title: TrhFramedLabel3D
      Left = 40
      Top = 8
      Caption = 'Sonabird32 '
      Font.Charset = DEFAULT_CHARSET
      Font.Color = clWhite
      Font.Height = -37
      Font.Name = 'Arial'
      Transparent = True
      Shadow = True
      ShadowOffset = 7
      ShadowColor = clBlack
      Framed = False
      TextOffset = 3
      Font.Style = [fsBold]
      Alignment = taCenter
      TextOffset = 0
    end
    object rhFramedLabel3D6: TrhFramedLabel3D
      Left = 40
      Top = 90
      Caption = 'Personalize Sonabird32 with different Skins.'
      Font.Charset = DEFAULT_CHARSET
      Font.Color = clWhite
      Font.Height = -20
      Font.Name = 'Arial'
      Transparent = True
      Shadow = True
      ShadowOffset = 7
      ShadowColor = clBlack
      Framed = False
      TextOffset = 3
    end
    object rhFramedLabel3D2: TrhFramedLabel3D
      Left = 40
      Top = 138
      Caption = 'Burn your MP3/WAV files to an AudioCD!'
      Font.Charset = DEFAULT_CHARSET
      Font.Color = clWhite
      Font.Height = -20
      Font.Name = 'Arial'
      Transparent = True
      Shadow = True
      ShadowOffset = 7
      ShadowColor = clBlack
      Framed = False
      TextOffset = 3
    end
    object Feature2: TrhFramedLabel3D
      Left = 40
      Top = 186
      Caption = 'CD to WAV, CD to MP3, or MP3 to WAV conversion.'
      Font.Charset = DEFAULT_CHARSET
      Font.Color = clWhite
      Font.Height = -20
      Font.Name = 'Arial'
      Transparent = True
      Shadow = True
      ShadowOffset = 7
      ShadowColor = clBlack
      Framed = False
      TextOffset = 3
    end
    object Feature1: TrhFramedLabel3D
      Left = 40
      Top = 234
      Caption = 'Provides a means to record CD''s to other media like Audio Tape. '
      Font.Charset = DEFAULT_CHARSET
      Font.Color = clWhite
      Font.Height = -20
      Font.Name = 'Arial'
      Transparent = True
      Shadow = True
      ShadowOffset = 7
      ShadowColor = clBlack
      Framed = False
      TextOffset = 3
    end
    object rhFramedLabel3D1: TrhFramedLabel3D
      Left = 40
      Top = 282
      Caption = 'Provides database capablity for CD information.'
      Font.Charset = DEFAULT_CHARSET
      Font.Color = clWhite
      Font.Height = -20
      Font.Name = 'Arial'
      Transparent = True
      Shadow = True
      ShadowOffset = 7
      ShadowColor = clBlack
      Framed = False
      TextOffset = 3
    end
    object rhFramedLabel3D3: TrhFramedLabel3D
      Left = 40
      Top = 330
      Caption = 'Supports multiple CDROM Drives.'
      Font.Charset = DEFAULT_CHARSET
      Font.Color = clWhite
      Font.Height = -20
      Font.Name = 'Arial'
      Transparent = True
      Shadow = True
      ShadowOffset = 7
      ShadowColor = clBlack
      Framed = False
      TextOffset = 3
    end
    object rhFramedLabel3D4: TrhFramedLabel3D
      Left = 40
      Top = 386
      Caption = 'Import your data from Microsoft''s CDPlayer or the Internet.'
      Font.Charset = DEFAULT_CHARSET
      Font.Color = clWhite
      Font.Height = -20
      Font.Name = 'Arial'
      Transparent = True
      Shadow = True
      ShadowOffset = 7
      ShadowColor = clBlack
      Framed = False
      TextOffset = 3
    end
    object Feature1LED: TLEDCheck
      Left = 9
      Top = 98
      Width = 21
      Height = 21
      ColorOff = clGreen
    end
    object Feature2LED: TLEDCheck
      Left = 9
      Top = 146
      Width = 21
      Height = 21
      ColorOff = clGreen
    end
    object Feature3LED: TLEDCheck
      Left = 9
      Top = 194
      Width = 21
      Height = 21
      ColorOff = clGreen
    end
    object Feature4LED: TLEDCheck
      Left = 9
      Top = 242
      Width = 21
      Height = 21
      ColorOff = clGreen
    end
    object Feature5LED: TLEDCheck
      Left = 9
      Top = 290
      Width = 21
      Height = 21
      ColorOff = clGreen
    end
    object Feature6LED: TLEDCheck
      Left = 9
      Top = 338
      Width = 21
      Height = 21
      ColorOff = clGreen
    end
    object QuorvaneLogo: TSmartImage
      Left = 560
      Top = 8
      Width = 140
      Height = 60
      Transparent = True
      AutoSize = True
    end
    object AppLogo: TSmartImage
      Left = 560
      Top = 8
      Width = 140
      Height = 60
      Transparent = True
      AutoSize = True
    end
    object OSes: TSmartImage
      Left = 560
      Top = 8
      Width = 140
      Height = 60
      Transparent = True
      AutoSize = True
      Hint = 'Sonabird32 only supports Win95/98 and WinNT 4.0 or better.'
      ShowHint = True
    end
    object Y2Kimg: TSmartImage
      Left = 560
      Top = 8
      Width = 140
      Height = 60
      Transparent = True
      AutoSize = True
      Center = True
      Hint = 'Read the Year 2000 disclaimer on Quorvane''s web site.'
      ShowHint = True
    end
    object WWWLbl: TLabel
      Left = 420
      Top = 230
      Alignment = taRightJustify
      Caption = 'http://www.quorvane.example/sonabird/'
      Cursor = crHandPoint
      Font.Charset = DEFAULT_CHARSET
      Font.Color = clFuchsia
      Font.Height = -20
      Font.Name = 'Arial'
      Font.Style = [fsUnderline]
      Transparent = True
      Hint = 'Click me to visit Quorvane''s WWW site!'
      ShowHint = True
      OnClick = WWWLblClick
      OnDblClick = WWWLblClick
    end
    object legal1Lbl: TLabel
      Left = 35
      Top = 505
      Caption = 'Logos and Trademarks property of thier respective companies.'
      Font.Charset = DEFAULT_CHARSET
      Font.Color = clBlue
      Font.Height = -13
      Font.Name = 'Arial'
      Transparent = True
    end
    object SetupBtn: TBitBtn
      Top = 460
      Width = 190
      Height = 33
      Left = 480
      Caption = 'Continue with Setup'
      OnClick = SetupBtnClick
    end
    object UnInstallBtn: TBitBtn
      Top = 460
      Width = 190
      Height = 33
      Left = 300
      Caption = 'UnInstall'
      Enabled = False
      OnClick = UnInstallBtnClick
    end
    object ExitBtn: TBitBtn
      Top = 460
      Width = 190
      Height = 33
      Left = 35
      Kind = bkClose
      OnClick = ExitBtnClick
    end
  end
  object FlashLED: TTimer
    Tag = 1
    OnTimer = FlashLEDTimer
  end
  object OpenDialog1: TOpenDialog
    DefaultExt = 'exe'
    FileName = 'Sonabird32.EXE'
    Filter = 'Windows Executables (*.EXE)|*.EXE|All Files (*.*)|*.*'
    InitialDir = 'c:\'
    Title = 'Please locate Sonabird.EXE for me,,,'
  end
end
